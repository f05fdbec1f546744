// Where a call's media goes: straight to the PBX on the office network, through the TURN relay elsewhere.
import * as bridge from '../bridge';
import { createLogger } from '../log';
import type { IceServerEntry, IceServerProvider } from '../phone';
import type { ConfigDocument, ConfigTurn, ProbeTarget } from './config-document';
import { edgeLogin } from './edge-login';
import { fetchConfig } from './fetch-config';
import { mediaPathFailed } from './messages';

const logger = createLogger('provisioning');

/** TURN credentials with fewer seconds than this left are renewed before a call uses them. */
export const turnMarginSeconds = 300;

/**
 * Whether the office network reaches the PBX's probe address (one TCP connection attempt by the shell). Fails with
 * the shell's error text when it refuses the target. Outside the desktop shell: false, with no request.
 */
export async function canReach(target: ProbeTarget): Promise<boolean> {
  if (!bridge.insideShell) return false;
  // Read here so a document without `lan` fails the run instead of reaching the shell as `{}`.
  return bridge.canReach({ host: target.host, port: target.port });
}

/**
 * True when the credentials have fewer than {@link turnMarginSeconds} left at `nowMs` (exactly the margin is not
 * expiring). Without `expiresAt` they never expire.
 */
export function turnExpiring(turn: ConfigTurn, nowMs: number): boolean {
  return turn.expiresAt !== undefined && turn.expiresAt - nowMs / 1000 < turnMarginSeconds;
}

/**
 * The document's TURN server. Off the office network a call has no other way for its audio, so a document without
 * one, or whose every address was unusable (dropped and logged when read), fails the call at once.
 */
function relayOf(document: ConfigDocument): ConfigTurn {
  if (!document.turn) throw new Error('the configuration has no TURN server');
  if (document.turn.urls.length === 0) throw new Error('the configuration has no usable TURN address');
  return document.turn;
}

/** What a provider needs from outside; the defaults are the real ones. */
export interface MediaPathDeps {
  canReach: (target: ProbeTarget) => Promise<boolean>;
  fetchConfig: () => Promise<ConfigDocument>;
  edgeLogin: (wsUrl: string) => Promise<void>;
  now: () => number;
}

const realDeps: MediaPathDeps = { canReach, fetchConfig, edgeLogin, now: () => Date.now() };

/**
 * The ICE servers for each call, answer or consult leg of a phone started with `document`: none when the office
 * network is reachable, else the document's one TURN entry, renewed first when it is about to expire (through the
 * configuration service, then once more after signing in again). A renewal replaces this provider's document only.
 * A run that fails (also for want of a usable TURN entry) says so in Icelandic, for the status line; the failure it
 * met is its `cause`.
 */
export function iceServerProvider(document: ConfigDocument, deps: Partial<MediaPathDeps> = {}): IceServerProvider {
  const { canReach: probe, fetchConfig: load, edgeLogin: signIn, now } = { ...realDeps, ...deps };
  let held = document;

  const renew = async (): Promise<void> => {
    try {
      held = await load();
    } catch {
      await signIn(held.sip.wsUrl);
      held = await load();
    }
  };

  const run = async (): Promise<IceServerEntry[]> => {
    if (await probe(held.lan)) return [];
    if (turnExpiring(relayOf(held), now())) await renew();
    const { urls, username, credential } = relayOf(held);
    return [{ urls, username, credential }];
  };

  return async () => {
    try {
      return await run();
    } catch (failure) {
      // The phone shows this message in the status line; the cause goes to the log.
      logger.warn('media path not prepared', failure);
      throw new Error(mediaPathFailed, { cause: failure });
    }
  };
}
