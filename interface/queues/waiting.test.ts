import { describe, expect, it } from 'vitest';
import { waitedSeconds, waitingCount } from './waiting';

describe('waitedSeconds', () => {
  it.each([
    ['the clock 4.9 s after the reply', 30, 4900, 34],
    ['the reply just in', 30, 0, 30],
    ['a clock that lags behind the reply', 30, -5000, 30],
    ['a minute later', 0, 60000, 60],
  ])('%s', (_what, wait, elapsed, expected) => {
    expect(waitedSeconds({ id: 'a', wait }, 1_000_000, 1_000_000 + elapsed)).toBe(expected);
  });
});

describe('waitingCount', () => {
  it('counts every call of every queue, one caller in two queues twice', () => {
    const call = { id: 'a', wait: 1 };
    expect(waitingCount([])).toBe(0);
    expect(
      waitingCount([
        { queue: 1, name: 'A', calls: [call, { id: 'b', wait: 2 }, { id: 'c', wait: 3 }] },
        { queue: 2, name: 'B', calls: [call] },
        { queue: 3, name: 'C', calls: [] },
      ]),
    ).toBe(4);
  });
});
