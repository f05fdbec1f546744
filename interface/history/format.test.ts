import { describe, expect, it } from 'vitest';
import { formatCallTime, formatDuration } from './format';

describe('formatDuration', () => {
  it.each([
    [0, '0:00'],
    [5, '0:05'],
    [65, '1:05'],
    [125, '2:05'],
    [599, '9:59'],
    [3599, '59:59'],
    [3600, '1:00:00'],
    [3725, '1:02:05'],
    [36000, '10:00:00'],
    [-5, '0:00'],
    [65.9, '1:05'],
    [Number.NaN, ''],
    [undefined as unknown as number, ''],
  ])('%s s → "%s"', (seconds, text) => {
    expect(formatDuration(seconds)).toBe(text);
  });
});

describe('formatCallTime', () => {
  const now = new Date(2026, 11, 17, 14, 30).getTime();
  it.each([
    ['earlier today', new Date(2026, 11, 17, 9, 5), '09:05'],
    ['just after midnight today', new Date(2026, 11, 17, 0, 1), '00:01'],
    ['yesterday', new Date(2026, 11, 16, 23, 59), '16. des. 23:59'],
    ['a year ago on the same date', new Date(2025, 11, 17, 9, 5), '17. des. 09:05'],
    ['in May', new Date(2026, 4, 3, 8, 0), '3. maí 08:00'],
  ])('%s', (_what, when, text) => {
    expect(formatCallTime(when.getTime(), now)).toBe(text);
  });

  it.each([Number.NaN, undefined as unknown as number, 1e20])('gives "" for %s', (at) => {
    expect(formatCallTime(at, now)).toBe('');
  });
});
