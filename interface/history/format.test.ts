import { beforeAll, describe, expect, it, vi } from 'vitest';
import { formatDuration } from './format';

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

/** An engine built without Icelandic locale data: it answers for is-IS in American English (05:51 PM, Dec 16). */
const EngineDateTimeFormat = Intl.DateTimeFormat;
const IntlWithoutIcelandic = {
  ...Intl,
  DateTimeFormat: function DateTimeFormat(_locales?: string | string[], options?: Intl.DateTimeFormatOptions) {
    return new EngineDateTimeFormat('en-US', options);
  },
};

describe.each([
  ['with Icelandic locale data', undefined],
  ['in an engine without Icelandic locale data', IntlWithoutIcelandic],
])('formatCallTime %s', (_engine, engineIntl) => {
  let formatCallTime: (at: number, now?: number) => string;
  beforeAll(async () => {
    if (engineIntl) vi.stubGlobal('Intl', engineIntl);
    vi.resetModules();
    ({ formatCallTime } = await import('./format'));
  });

  const now = new Date(2026, 11, 17, 14, 30).getTime();
  it.each([
    ['earlier today', new Date(2026, 11, 17, 9, 5), '09:05'],
    ['just after midnight today', new Date(2026, 11, 17, 0, 1), '00:01'],
    ['this afternoon', new Date(2026, 11, 17, 13, 51), '13:51'],
    ['just before midnight today', new Date(2026, 11, 17, 23, 59), '23:59'],
    ['yesterday', new Date(2026, 11, 16, 23, 59), '16. des. 23:59'],
    ['a year ago on the same date', new Date(2025, 11, 17, 9, 5), '17. des. 09:05'],
    ['in January', new Date(2026, 0, 1, 0, 0), '1. jan. 00:00'],
    ['in February', new Date(2026, 1, 28, 12, 0), '28. feb. 12:00'],
    ['in March', new Date(2026, 2, 9, 17, 59), '9. mar. 17:59'],
    ['in April', new Date(2026, 3, 30, 7, 7), '30. apr. 07:07'],
    ['in May', new Date(2026, 4, 3, 8, 0), '3. maí 08:00'],
    ['in June', new Date(2026, 5, 17, 12, 30), '17. jún. 12:30'],
    ['in July', new Date(2026, 6, 4, 21, 15), '4. júl. 21:15'],
    ['in August', new Date(2026, 7, 15, 18, 45), '15. ágú. 18:45'],
    ['in September', new Date(2026, 8, 10, 10, 10), '10. sep. 10:10'],
    ['in October', new Date(2026, 9, 31, 23, 0), '31. okt. 23:00'],
    ['in November', new Date(2026, 10, 11, 11, 11), '11. nóv. 11:11'],
  ])('%s', (_what, when, text) => {
    expect(formatCallTime(when.getTime(), now)).toBe(text);
  });

  it.each([Number.NaN, undefined as unknown as number, 1e20])('gives "" for %s', (at) => {
    expect(formatCallTime(at, now)).toBe('');
  });
});
