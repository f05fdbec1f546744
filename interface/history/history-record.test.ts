import { describe, expect, it } from 'vitest';
import type { CallRecord } from '../phone';
import { historyRecord } from './history-record';

const at = 1_750_000_000_000;
const call = (patch: Partial<CallRecord>): CallRecord => ({
  number: '5551201',
  direction: 'in',
  startedAt: at,
  elsewhere: false,
  endedAt: at + 20000,
  ...patch,
});

describe('historyRecord', () => {
  it.each([
    ['an answered incoming call', { answeredAt: at + 5000 }, 'answered', 15],
    ['an answered outgoing call', { direction: 'out', answeredAt: at + 5000 }, 'answered', 15],
    ['an outgoing call never answered', { direction: 'out' }, 'no-answer', 0],
    ['an incoming call never answered', {}, 'missed', 0],
    ['an incoming call answered elsewhere', { elsewhere: true }, 'elsewhere', 0],
    ['a call answered elsewhere and also here', { elsewhere: true, answeredAt: at }, 'answered', 20],
    ['1.5 s of talk', { answeredAt: at, endedAt: at + 1500 }, 'answered', 2],
    ['1.4 s of talk', { answeredAt: at, endedAt: at + 1400 }, 'answered', 1],
    ['a clock set back during the call', { answeredAt: at + 5000, endedAt: at }, 'answered', 0],
  ] as const)('%s', (_what, patch, outcome, seconds) => {
    expect(historyRecord(call(patch))).toMatchObject({ outcome, seconds, at });
  });

  it('stores its keys in order and leaves out a missing name', () => {
    expect(JSON.stringify(historyRecord(call({ name: 'Jón', answeredAt: at })))).toBe(
      `{"number":"5551201","name":"Jón","direction":"in","outcome":"answered","at":${at},"seconds":20}`,
    );
    expect(Object.keys(historyRecord(call({})))).toEqual(['number', 'direction', 'outcome', 'at', 'seconds']);
  });
});
