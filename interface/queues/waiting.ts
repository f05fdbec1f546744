import type { CallQueue, WaitingCall } from './queue-types';

/**
 * How long a caller has waited by `now`: what the service said, plus the whole seconds since that reply arrived. A
 * clock that lags behind the reply adds nothing. Undefined when the service gave no time it could mean.
 */
export function waitedSeconds(call: WaitingCall, fetchedAt: number, now: number): number | undefined {
  if (call.wait === undefined) return undefined;
  return call.wait + Math.max(0, Math.floor((now - fetchedAt) / 1000));
}

/** Callers waiting over all queues; a caller waiting in two queues counts twice. */
export function waitingCount(queues: readonly CallQueue[]): number {
  return queues.reduce((sum, queue) => sum + queue.calls.length, 0);
}
