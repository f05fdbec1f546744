import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { DirectoryEntry } from './shared/directory-entry';
import { FakeSession } from './fakes/fake-sip-agent';
import { firstNumberOf, pickupTarget, PullExpectation } from './pickup';

describe('firstNumberOf', () => {
  const entry: DirectoryEntry = { name: 'Bjarni', extension: '1002', softphone: '1102' };
  it.each<[string, DirectoryEntry, string[], string | undefined]>([
    ['the desk number first', entry, ['1002', '1102'], '1002'],
    ['the second number when only it passes', entry, ['1102'], '1102'],
    ['none when neither passes', entry, [], undefined],
    ['no empty second number', { ...entry, softphone: '' }, ['', '1102'], undefined],
    ['no missing second number', { name: 'A', extension: '1002' } as DirectoryEntry, ['1102'], undefined],
  ])('%s', (_name, colleague, passing, expected) => {
    expect(firstNumberOf(colleague, (number) => passing.includes(number))).toBe(expected);
  });

  it('dials the pickup prefix and the number', () => {
    expect(pickupTarget('1102')).toBe('**1102');
  });
});

describe('PullExpectation', () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  const invite = (value?: string, incoming = true) =>
    new FakeSession(incoming, '5551201', '', value === undefined ? {} : { 'x-softphone-pull': value });

  it.each<[string, string | undefined, number, FakeSession, boolean]>([
    ['the id within the window', 'q-77', 0, invite('q-77'), true],
    ['the id with blanks around it', 'q-77', 0, invite('  q-77\t'), true],
    ['at the last millisecond of the window', 'q-77', 20000, invite('q-77'), true],
    ['one millisecond after the window', 'q-77', 20001, invite('q-77'), false],
    ['the id in another letter case', 'q-77', 0, invite('Q-77'), false],
    ['another id', 'q-77', 0, invite('q-78'), false],
    ['no header', 'q-77', 0, invite(), false],
    ['an outgoing session', 'q-77', 0, invite('q-77', false), false],
    ['nothing expected', undefined, 0, invite('q-77'), false],
  ])('%s', (_name, id, after, session, expected) => {
    const pull = new PullExpectation();
    pull.expect(id);
    vi.advanceTimersByTime(after);
    expect(pull.take(session)).toBe(expected);
  });

  it('is used up by the first matching call', () => {
    const pull = new PullExpectation();
    pull.expect('q-77');
    expect(pull.take(invite('q-77'))).toBe(true);
    expect(pull.take(invite('q-77'))).toBe(false);
  });

  it('expects only the latest id, and none after it is cleared', () => {
    const pull = new PullExpectation();
    pull.expect('q-1');
    pull.expect('q-2');
    expect(pull.take(invite('q-1'))).toBe(false);
    expect(pull.take(invite('q-2'))).toBe(true);
    pull.expect('q-3');
    pull.expect(undefined);
    expect(pull.take(invite('q-3'))).toBe(false);
  });

  it('is not used up by a call that does not match', () => {
    const pull = new PullExpectation();
    pull.expect('q-77');
    expect(pull.take(invite('other'))).toBe(false);
    expect(pull.take(invite('q-77'))).toBe(true);
  });
});
