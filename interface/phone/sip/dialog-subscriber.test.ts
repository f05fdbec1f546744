// How a dialog subscription the library ended goes on, and after what wait. The whole subscription, against the real
// library, is tested with the agent (jssip-agent.test.ts, "dialog subscriptions").
import { describe, expect, it } from 'vitest';
import { restartAfterEnd, restartDelayMs } from './dialog-subscriber';
import { subscriberEnded } from './library-internals';

describe('restartAfterEnd', () => {
  it.each<[string, number, string | undefined, boolean, ReturnType<typeof restartAfterEnd>]>([
    ['a final NOTIFY, deactivated', subscriberEnded.finalNotify, 'deactivated', true, 'at-once'],
    ['a final NOTIFY, timeout', subscriberEnded.finalNotify, 'timeout', true, 'at-once'],
    ['a final NOTIFY, probation', subscriberEnded.finalNotify, 'probation', true, 'retry-after'],
    ['a final NOTIFY, giveup', subscriberEnded.finalNotify, 'giveup', false, 'retry-after'],
    ['a final NOTIFY, rejected', subscriberEnded.finalNotify, 'rejected', true, undefined],
    ['a final NOTIFY without reason', subscriberEnded.finalNotify, undefined, true, undefined],
    ['a refused refresh', subscriberEnded.nonOkResponse, undefined, true, 'at-once'],
    ['an unanswered refresh', subscriberEnded.responseTimeout, undefined, true, 'at-once'],
    ['a refused first SUBSCRIBE', subscriberEnded.nonOkResponse, undefined, false, undefined],
    ['an unanswered first SUBSCRIBE', subscriberEnded.responseTimeout, undefined, false, undefined],
  ])('%s', (_, code, reason, accepted, expected) => {
    expect(restartAfterEnd(code, reason, accepted)).toBe(expected);
  });
});

describe('restartDelayMs', () => {
  it('doubles from 1 s after each restart without a healthy life, never sooner than retry-after, at most 5 min', () => {
    expect([0, 1, 2, 3, 9, 10, 40].map((restarts) => restartDelayMs(restarts, undefined))).toEqual([
      0, 1000, 2000, 4000, 256_000, 300_000, 300_000,
    ]);
    expect([restartDelayMs(0, 30), restartDelayMs(8, 30), restartDelayMs(0, 1e9)]).toEqual([30_000, 128_000, 300_000]);
  });
});
