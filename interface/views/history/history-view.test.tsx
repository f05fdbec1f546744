import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { type HistoryRecord, historyKey, loadHistory } from '../../history';
import { type DirectoryEntry, initialPhoneState, type Phone, type PhoneState } from '../../phone';
import { HistoryView } from '.';

function fakePhone(first: Partial<PhoneState> = {}) {
  let state: PhoneState = { ...initialPhoneState, registration: 'registered', ...first };
  const listeners = new Set<() => void>();
  const call = vi.fn(() => Promise.resolve());
  return {
    phone: {
      getState: () => state,
      subscribe(listener: () => void) {
        listeners.add(listener);
        return () => listeners.delete(listener);
      },
      call,
    } as unknown as Phone,
    call,
    publish(patch: Partial<PhoneState>) {
      state = { ...state, ...patch };
      listeners.forEach((listener) => listener());
    },
  };
}

const now = new Date(2026, 11, 17, 14, 0).getTime();
const today = new Date(2026, 11, 17, 9, 5).getTime();
const yesterday = new Date(2026, 11, 16, 16, 40).getTime();
const contacts: DirectoryEntry[] = [{ name: 'Bjarni Bjarnason', extension: '1002', softphone: '1102' }];

const records: HistoryRecord[] = [
  { number: '1102', direction: 'out', outcome: 'answered', at: today, seconds: 125 },
  { number: '5551201', name: 'Jón', direction: 'in', outcome: 'missed', at: today, seconds: 0 },
  { number: '5551202', name: '5551202', direction: 'in', outcome: 'elsewhere', at: yesterday, seconds: 0 },
  { number: '5551203', direction: 'out', outcome: 'no-answer', at: yesterday, seconds: 0 },
  { number: '', direction: 'in', outcome: 'missed', at: yesterday, seconds: 0 },
];

let host: HTMLElement;

beforeEach(() => {
  vi.useFakeTimers({ now, toFake: ['Date'] });
  host = document.createElement('div');
});

afterEach(() => {
  act(() => render(null, host));
  vi.useRealTimers();
  localStorage.clear();
});

function show(phone: Phone, list: readonly HistoryRecord[]) {
  const onCalled = vi.fn();
  const onClear = vi.fn();
  act(() =>
    render(
      <HistoryView phone={phone} records={list} contacts={contacts} onCalled={onCalled} onClear={onClear} />,
      host,
    ),
  );
  return { onCalled, onClear };
}

const text = (selector: string) => [...host.querySelectorAll(selector)].map((element) => element.textContent);
const callButtons = () => [...host.querySelectorAll<HTMLButtonElement>('li button')];

describe('HistoryView', () => {
  it('lists the calls newest first with names, directions, times and outcomes', () => {
    show(fakePhone().phone, records);
    expect(host.querySelector('main')!.className).toBe('history');
    expect(text('h1')).toEqual(['Símtöl']);
    expect(text('header button')).toEqual(['Hreinsa']);
    expect(host.querySelector('.notice')).toBeNull();
    expect([...host.querySelectorAll('li')].map((li) => li.className)).toEqual([
      'answered',
      'missed',
      'elsewhere',
      'no-answer',
      'missed',
    ]);
    expect([...host.querySelectorAll('.direction')].map((e) => e.getAttribute('title'))).toEqual([
      'Úthringing',
      'Innhringing',
      'Innhringing',
      'Úthringing',
      'Innhringing',
    ]);
    expect(text('.name')).toEqual(['Bjarni Bjarnason', 'Jón', '5551202', '5551203', '']);
    expect(text('.detail')).toEqual([
      '1102 · 09:05 · 2:05',
      '5551201 · 09:05 · Ósvarað',
      '16. des. 16:40 · Svarað annars staðar',
      '16. des. 16:40 · Náðist ekki',
      '16. des. 16:40 · Ósvarað',
    ]);
  });

  it('an empty history shows its notice and no clear button; clear calls onClear', () => {
    show(fakePhone().phone, []);
    expect(text('.notice')).toEqual(['Engin símtöl enn.']);
    expect(host.querySelector('header button')).toBeNull();
    const { onClear } = show(fakePhone().phone, records);
    host.querySelector<HTMLButtonElement>('header button')!.click();
    expect(onClear).toHaveBeenCalledOnce();
  });

  it('call back dials the stored number unchanged, then tells the main view', () => {
    const fake = fakePhone();
    const { onCalled } = show(fake.phone, [{ ...records[1]!, number: '+354 555 1201' }]);
    callButtons()[0]!.click();
    expect(fake.call).toHaveBeenCalledWith('+354 555 1201');
    expect(onCalled).toHaveBeenCalledOnce();
  });

  it.each([
    ['registered and idle', {}, [true, true, true, true, false]],
    ['unregistered', { registration: 'failed' }, [false, false, false, false, false]],
    ['during a call', { call: 'active' }, [false, false, false, false, false]],
    ['while dialling', { call: 'dialing' }, [false, false, false, false, false]],
  ] as const)('call-back buttons %s', (_what, patch, enabled) => {
    const fake = fakePhone();
    show(fake.phone, records);
    act(() => fake.publish(patch));
    expect(callButtons().map((button) => !button.disabled)).toEqual(enabled);
    expect(callButtons().every((button) => button.title === 'Hringja')).toBe(true);
  });
});

describe('HistoryView with damaged stored data', () => {
  it.each([
    ['bad JSON', '[{"number":"5551201"', 0],
    ['not a list', '{"number":"5551201"}', 0],
    ['null elements', '[null,{"number":"5551201","direction":"in","outcome":"missed","at":0,"seconds":0},null]', 1],
    ['missing fields', '[{"number":"5551201"},{},{"outcome":"answered"},{"at":1765962300000}]', 4],
    ['wrong types', '[{"number":5551201},{"at":"09:05"},{"seconds":"12"},{"name":{}},"5551201",7,[]]', 0],
    ['an unknown outcome', '[{"number":"1","direction":"sideways","outcome":"lost","at":1765962300000}]', 1],
  ])('%s: the view renders with no NaN or undefined', (_what, stored, rows) => {
    localStorage.setItem(historyKey, stored);
    show(fakePhone().phone, loadHistory());
    expect(host.querySelectorAll('li')).toHaveLength(rows);
    expect(host.textContent).not.toMatch(/NaN|undefined|null|Invalid/);
    expect(text('h1')).toEqual(['Símtöl']);
  });
});
