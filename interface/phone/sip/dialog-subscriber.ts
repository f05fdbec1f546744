import type { UA, URI } from 'jssip';
import type { IncomingRequest } from 'jssip/lib/SIPMessage';
import type { Subscriber } from 'jssip/lib/Subscriber';
import { logger } from '../shared/log';
import { replyTo, subscribeParsed, subscriberEnded as ended, subscriberInternals } from './library-internals';

/** Longest wait before a subscription that keeps failing is tried again. */
const maxRestartDelayMs = 300_000;
/**
 * The shortest grant the library's refresh timer is given. It refreshes 5 s before a short grant runs out, which for a
 * grant of 5 s or less is at once, again after every answer: a storm. A grant is taken as at least this long, so a
 * refresh comes no sooner than half of it and at least 5 s after the one before.
 */
const minRefreshGrantSeconds = 10;

/** Subscription states a NOTIFY may carry (RFC 6665). */
const subscriptionStates = new Set(['active', 'pending', 'terminated']);

/** Final NOTIFY reasons after which the subscription is made again (RFC 6665): at once, or after retry-after. */
const restartAtOnce = new Set(['deactivated', 'timeout']);
const restartLater = new Set(['probation', 'giveup']);

/**
 * The error answer to a NOTIFY that is not a well-formed NOTIFY of a dialog subscription, or undefined when it is
 * one. The library would answer it the same way but also end the subscription for good, while the PBX keeps it.
 */
function refusalOf(request: IncomingRequest): [number, string] | undefined {
  const event = request.parseHeader<{ event?: string; params?: Record<string, unknown> } | undefined>('Event');
  if (!event) return [400, 'Missing or malformed Event header'];
  if (event.event !== 'dialog' || event.params?.id !== undefined) return [489, 'Bad Event'];
  const state = request.parseHeader<{ state?: string } | undefined>('Subscription-State');
  if (!state?.state || !subscriptionStates.has(state.state)) return [400, 'Missing or malformed Subscription-State'];
  return undefined;
}

/** Keeps the library from refreshing `subscriber` sooner than a grant of {@link minRefreshGrantSeconds} allows. */
function boundRefreshes(subscriber: Subscriber): void {
  const timer = subscriberInternals(subscriber);
  const schedule = timer._scheduleSubscribe.bind(subscriber);
  timer._scheduleSubscribe = (expiresSeconds) => schedule(Math.max(expiresSeconds, minRefreshGrantSeconds));
}

/** The library's subscriber of a new `dialog` subscription to `address`, its refreshes bounded; not yet sent. */
export function dialogSubscriber(
  ua: UA,
  address: URI,
  options: { expiresSeconds: number; accept: string; extraHeaders: string[] },
): Subscriber {
  const subscriber = subscribeParsed(ua)(address, 'dialog', options.accept, {
    expires: options.expiresSeconds,
    contentType: options.accept,
    extraHeaders: options.extraHeaders,
  });
  boundRefreshes(subscriber);
  return subscriber;
}

/**
 * Sees every in-dialog request of `subscriber` (the library's events skip an empty NOTIFY): a malformed NOTIFY is
 * refused here, the rest go to the library, which answers them (and ends the subscription on a final NOTIFY); then a
 * NOTIFY that came while the subscriber was `current` goes to `notified`, its body included.
 */
export function screenRequests(
  subscriber: Subscriber,
  target: string,
  current: () => boolean,
  notified: (body: string) => void,
): void {
  const owner = subscriberInternals(subscriber);
  const receive = owner.receiveRequest.bind(subscriber);
  owner.receiveRequest = (request) => {
    const isNotify = request.method === 'NOTIFY';
    const refusal = isNotify ? refusalOf(request) : undefined;
    if (refusal) {
      logger.debug(`refused a malformed NOTIFY for ${target}: ${refusal.join(' ')}`);
      replyTo(request, ...refusal);
      return;
    }
    const wasCurrent = current();
    receive(request);
    if (isNotify && wasCurrent) notified(request.body ?? '');
  };
}

/**
 * How a subscription the library ended goes on: made again at once (a final NOTIFY with reason deactivated or
 * timeout, or a refresh refused or unanswered), after the PBX's retry-after (probation, giveup), or not at all.
 */
export function restartAfterEnd(
  code: number,
  reason: string | undefined,
  wasAccepted: boolean,
): 'at-once' | 'retry-after' | undefined {
  if (code === ended.finalNotify && reason !== undefined && restartAtOnce.has(reason)) return 'at-once';
  if (code === ended.finalNotify && reason !== undefined && restartLater.has(reason)) return 'retry-after';
  if (wasAccepted && (code === ended.nonOkResponse || code === ended.responseTimeout)) return 'at-once';
  return undefined;
}

/**
 * The wait before a subscription is made again, after `restarts` restarts in a row without a healthy life (0: at
 * once): a back-off doubling from 1 s, and never sooner than the PBX's retry-after; at most 5 min either way.
 */
export function restartDelayMs(restarts: number, retryAfterSeconds: number | undefined): number {
  const backOff = restarts === 0 ? 0 : Math.min(1000 * 2 ** (restarts - 1), maxRestartDelayMs);
  return Math.max(backOff, Math.min((retryAfterSeconds ?? 0) * 1000, maxRestartDelayMs));
}
