// Reading the configuration service's answer: what the phone and the views rely on is checked here, once, so a
// document of the wrong shape fails the load with its reason, and one bad part (a colleague, a TURN address) is
// dropped with a log line instead of breaking presence for everybody or every call.
import { createLogger } from '../log';
import { isKey, isObject, textOr } from '../json-fields';
import type { DirectoryEntry } from '../phone';
import type { ConfigDocument, ConfigTurn, ConfigUser, ProbeTarget } from './config-document';

const logger = createLogger('provisioning');

/** A JSON answer that is not a configuration document; the message says what is wrong with it. */
export class NotAConfigDocument extends Error {
  constructor(reason: string) {
    super(`not a configuration document: ${reason}`);
    this.name = 'NotAConfigDocument';
  }
}

/**
 * The configuration document in a parsed JSON answer. Fails with {@link NotAConfigDocument} unless the answer is an
 * object whose `sip` holds the account as text. Everything else is read part by part: a colleague, a TURN address
 * or a probe target of the wrong type is left out (and logged), numbers given as JSON numbers become text.
 */
export function readConfigDocument(answer: unknown): ConfigDocument {
  if (!isObject(answer)) throw new NotAConfigDocument(`the answer is ${kindOf(answer)}`);
  const { sip } = answer;
  if (!isObject(sip)) throw new NotAConfigDocument('it has no sip account');
  const wsUrl = sip.wsUrl;
  const extension = numberText(sip.extension);
  const password = sip.password;
  if (typeof wsUrl !== 'string' || !wsUrl) throw new NotAConfigDocument('sip.wsUrl is not an address');
  if (!extension) throw new NotAConfigDocument('sip.extension is not a number');
  if (typeof password !== 'string') throw new NotAConfigDocument('sip.password is not text');
  // Without `turn` or `lan` it is still a document: the media path fails the call that needs them.
  const document = {
    sip: { wsUrl, extension, password },
    user: readUser(answer.user),
    directory: readDirectory(answer.directory),
  } as ConfigDocument;
  const turn = readTurn(answer.turn);
  if (turn) document.turn = turn;
  if (answer.lan !== undefined) document.lan = answer.lan as ProbeTarget;
  return document;
}

function readUser(user: unknown): ConfigUser {
  if (user !== undefined && !isObject(user)) logger.warn('configuration: user is not an object, left out');
  const fields = isObject(user) ? user : {};
  return { displayName: textOr(fields.displayName, ''), login: textOr(fields.login, '') };
}

/** Each colleague on their own: one entry of the wrong shape is dropped, the others keep their line state. */
export function readDirectory(directory: unknown): DirectoryEntry[] {
  if (directory === undefined) return [];
  if (!Array.isArray(directory)) {
    logger.warn('configuration: directory is not a list, no colleagues');
    return [];
  }
  const entries: DirectoryEntry[] = [];
  directory.forEach((entry: unknown, index) => {
    const read = readDirectoryEntry(entry);
    if (read) entries.push(read);
    else logger.warn(`configuration: directory entry ${index} dropped (${kindOf(entry)})`);
  });
  return entries;
}

function readDirectoryEntry(entry: unknown): DirectoryEntry | undefined {
  if (!isObject(entry)) return undefined;
  const extension = numberText(entry.extension);
  const softphone = entry.softphone === undefined || entry.softphone === null ? '' : numberText(entry.softphone);
  const name = entry.name === undefined || entry.name === null ? '' : numberText(entry.name);
  if (!extension || softphone === undefined || name === undefined) return undefined;
  return { name, extension, softphone };
}

// What the browser takes as a STUN or TURN server: scheme, host (name, IPv4 or bracketed IPv6), optional port, and
// for TURN an optional transport. Anything else makes the peer connection throw, which would fail every call.
const stunAddress = /^stun:(?:[a-z0-9.-]+|\[[0-9a-f:.]+\])(?::\d{1,5})?$/i;
const turnAddress = /^turns?:(?:[a-z0-9.-]+|\[[0-9a-f:.]+\])(?::\d{1,5})?(?:\?transport=(?:udp|tcp))?$/i;

/**
 * The TURN part: its addresses one by one, kept when they are text the browser accepts as a STUN or TURN server (a
 * TURN address also needs the user name and password as text). With every address dropped the list is empty, and
 * the media path fails a call off the office network with its message, as it does without a `turn` at all, rather
 * than the peer connection failing on the address. A `turn` that is no object is left out.
 */
export function readTurn(given: unknown): ConfigTurn | undefined {
  if (given === undefined) return undefined;
  if (!isObject(given)) {
    logger.warn(`configuration: turn is ${kindOf(given)}, left out`);
    return undefined;
  }
  const turn = given;
  const credentials = typeof turn.username === 'string' && typeof turn.credential === 'string';
  const addresses: unknown[] = Array.isArray(turn.urls) ? turn.urls : turn.urls === undefined ? [] : [turn.urls];
  const urls = addresses.filter((url): url is string => {
    const usable =
      typeof url === 'string' && (stunAddress.test(url) || (credentials && turnAddress.test(url)));
    // The address may be anything the service sent; the log says only that it was dropped and of what kind.
    if (!usable) logger.warn(`configuration: TURN address dropped (${kindOf(url)})`);
    return usable;
  });
  // A single address stays a single address, as the service gave it.
  const kept = typeof turn.urls === 'string' && urls.length === 1 ? urls[0]! : urls;
  const read: ConfigTurn = { urls: kept, username: textOr(turn.username, ''), credential: textOr(turn.credential, '') };
  if (typeof turn.expiresAt === 'number' && Number.isFinite(turn.expiresAt)) read.expiresAt = turn.expiresAt;
  return read;
}

/** Text as it is, a finite number as its decimal text; undefined for anything else. */
function numberText(value: unknown): string | undefined {
  return isKey(value) ? String(value) : undefined;
}

function kindOf(value: unknown): string {
  if (value === null) return 'null';
  if (Array.isArray(value)) return 'a list';
  return typeof value === 'string' ? 'text of another form' : `a ${typeof value}`;
}
