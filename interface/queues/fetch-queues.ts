import { PbxEndpoints } from '../provisioning';
import { isKey, isObject, textOr } from '../json-fields';
import { maxWaitSeconds, queueReplyLimitBytes, queueTimeoutMs } from './constants';
import type { CallQueue, WaitingCall } from './queue-types';
import { timedFetch } from './timed-fetch';

/** The queue service is absent (it answered 404 or 503). */
export class QueuesUnavailable extends Error {
  constructor(status: number) {
    super(`queue service absent (${status})`);
    this.name = 'QueuesUnavailable';
  }
}

/**
 * Asks the queue service which queues the user belongs to and who waits in them, with the PBX session cookie.
 *
 * Fails with {@link QueuesUnavailable} on 404 or 503, with "queue service answered <status>" on any other status
 * outside 200–299, with a `TimeoutError` after {@link queueTimeoutMs}, with "queue reply larger than <n> bytes" past
 * {@link queueReplyLimitBytes}, and with a parse error for a body that is not JSON or not shaped like the service's
 * reply.
 */
export function fetchQueues(): Promise<CallQueue[]> {
  return timedFetch(
    PbxEndpoints.queuesUrl,
    { credentials: 'include', cache: 'no-store' },
    queueTimeoutMs,
    async (response) => {
      if (response.status === 404 || response.status === 503) throw new QueuesUnavailable(response.status);
      if (!response.ok) throw new Error(`queue service answered ${response.status}`);
      return readQueuesReply(response);
    },
  );
}

/** The queues of a successful reply's body, read no further than {@link queueReplyLimitBytes}. */
export async function readQueuesReply(response: Response): Promise<CallQueue[]> {
  return parseQueues(JSON.parse(await boundedText(response, queueReplyLimitBytes)));
}

/** The body as text, refused as soon as it is known to be longer than `limit` bytes (by its length or as it comes). */
async function boundedText(response: Response, limit: number): Promise<string> {
  const tooLarge = () => new Error(`queue reply larger than ${limit} bytes`);
  const body = response.body;
  if (Number(response.headers.get('content-length')) > limit) {
    await body?.cancel().catch(() => undefined);
    throw tooLarge();
  }
  if (!body) return '';
  const reader = body.getReader();
  const chunks: Uint8Array[] = [];
  let size = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    size += value.byteLength;
    if (size > limit) {
      await reader.cancel().catch(() => undefined);
      throw tooLarge();
    }
    chunks.push(value);
  }
  const bytes = new Uint8Array(size);
  let at = 0;
  for (const chunk of chunks) {
    bytes.set(chunk, at);
    at += chunk.byteLength;
  }
  return new TextDecoder().decode(bytes);
}

/**
 * The queues of a reply. The views need lists all the way down, so a reply that is not an object with a `queues`
 * list of queues with `calls` lists is refused as a whole (the poll then counts as failed and the last good list
 * stays). Call ids are turned into text: the pull header they are matched with is text.
 */
export function parseQueues(reply: unknown): CallQueue[] {
  if (!isObject(reply) || !Array.isArray(reply.queues)) throw new Error('queue reply has no list of queues');
  return reply.queues.map((queue: unknown) => {
    if (!isObject(queue) || !Array.isArray(queue.calls) || !isKey(queue.queue)) {
      throw new Error('queue reply has a queue without a list of calls');
    }
    return { queue: queue.queue, name: textOr(queue.name, ''), calls: queue.calls.map(parseCall) };
  });
}

function parseCall(call: unknown): WaitingCall {
  if (!isObject(call) || !isKey(call.id)) throw new Error('queue reply has a waiting call without an id');
  const parsed: WaitingCall = { id: String(call.id) };
  const wait = typeof call.wait === 'number' ? call.wait : 0;
  // A caller the service gives a wait of centuries (or of minus a minute) still waits; only the time is not shown.
  if (wait >= 0 && wait <= maxWaitSeconds) parsed.wait = wait;
  if (typeof call.name === 'string') parsed.name = call.name;
  if (typeof call.number === 'string') parsed.number = call.number;
  return parsed;
}
