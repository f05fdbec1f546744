import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { HistoryRecord } from './history-record';
import { addToHistory, historyKey, loadHistory, saveHistory } from './history-storage';

const record = (n: number): HistoryRecord => ({
  number: String(n),
  direction: 'out',
  outcome: 'answered',
  at: n,
  seconds: 1,
});
const list = (count: number, from = 0) => Array.from({ length: count }, (_, i) => record(from + i));

beforeEach(() => {
  localStorage.clear();
});

describe('loadHistory', () => {
  it.each([
    ['nothing stored', null, []],
    ['bad JSON', '[{"number":', []],
    ['an object', '{"number":"1"}', []],
    ['a number', '17', []],
    ['an empty list', '[]', []],
  ])('gives an empty history for %s', (_what, stored, expected) => {
    if (stored !== null) localStorage.setItem(historyKey, stored);
    expect(loadHistory()).toEqual(expected);
  });

  it('drops elements that are no records and keeps records with missing fields', () => {
    const good = record(1);
    const partial = { number: '5551201' };
    localStorage.setItem(
      historyKey,
      JSON.stringify([null, good, 3, 'text', [], partial, { number: 5551201 }, { at: '12:00' }, { seconds: null }]),
    );
    expect(loadHistory()).toEqual([good, partial]);
  });

  it('loads more than 200 stored records whole', () => {
    localStorage.setItem(historyKey, JSON.stringify(list(250)));
    expect(loadHistory()).toHaveLength(250);
  });

  it('gives an empty history when storage cannot be read', () => {
    vi.stubGlobal('localStorage', {
      getItem: () => {
        throw new DOMException('denied', 'SecurityError');
      },
    });
    expect(loadHistory()).toEqual([]);
  });
});

describe('saveHistory', () => {
  it('keeps the first 200, stores them and returns what it stored', () => {
    const saved = saveHistory(list(201));
    expect(saved).toEqual(list(200));
    expect(JSON.parse(localStorage.getItem(historyKey)!)).toEqual(list(200));
  });

  it('stores "[]" for an empty history', () => {
    saveHistory([]);
    expect(localStorage.getItem(historyKey)).toBe('[]');
  });

  it('returns the list when storage refuses the write, and leaves the stored value alone', () => {
    const full = {
      getItem: () => '[]',
      setItem: vi.fn(() => {
        throw new DOMException('full', 'QuotaExceededError');
      }),
    };
    vi.stubGlobal('localStorage', full);
    expect(saveHistory(list(3))).toEqual(list(3));
    expect(full.setItem).toHaveBeenCalledOnce();
  });
});

describe('addToHistory', () => {
  it('puts the ended call first and pushes the oldest out at the 201st', () => {
    const history = list(200, 1);
    const next = addToHistory(history, { number: '999', direction: 'in', startedAt: 5, elsewhere: false, endedAt: 6 });
    expect(next).toHaveLength(200);
    expect(next[0]).toEqual({ number: '999', direction: 'in', outcome: 'missed', at: 5, seconds: 0 });
    expect(next[199]).toEqual(record(199));
    expect(JSON.parse(localStorage.getItem(historyKey)!)).toEqual(next);
  });

  it('two calls ending one after the other are both kept, newest first', () => {
    let history: HistoryRecord[] = [];
    history = addToHistory(history, { number: '1', direction: 'out', startedAt: 1, elsewhere: false, endedAt: 2 });
    history = addToHistory(history, { number: '2', direction: 'out', startedAt: 3, elsewhere: false, endedAt: 4 });
    expect(loadHistory().map((entry) => entry.number)).toEqual(['2', '1']);
  });
});
