import { describe, expect, it } from 'vitest';
import type { DirectoryEntry, PresenceState } from '../../phone';
import { lineState, rowButtons, rowKeys } from './row-buttons';

const consult = { peer: '1103', answered: true };

describe('the buttons of a colleague row', () => {
  // A colleague's line: `ringing` is a call ringing to them, `placing` one they place (also shown as ringing).
  const lines = {
    idle: ['idle', false],
    busy: ['busy', false],
    unknown: ['unknown', false],
    ringing: ['ringing', true],
    placing: ['ringing', false],
  } as const;

  it.each([
    // registration, own call, consult, colleague, buttons
    ['registered', 'idle', undefined, 'idle', { kind: 'call', disabled: false }],
    ['registered', 'idle', undefined, 'busy', { kind: 'call', disabled: false }],
    ['registered', 'idle', undefined, 'unknown', { kind: 'call', disabled: false }],
    ['offline', 'idle', undefined, 'idle', { kind: 'call', disabled: true }],
    ['registered', 'idle', undefined, 'ringing', { kind: 'pickup', disabled: false }],
    ['registered', 'idle', undefined, 'placing', { kind: 'call', disabled: false }],
    ['connecting', 'idle', undefined, 'ringing', { kind: 'pickup', disabled: true }],
    ['registered', 'dialing', undefined, 'idle', { kind: 'call', disabled: true }],
    ['registered', 'dialing', undefined, 'ringing', { kind: 'call', disabled: true }],
    ['registered', 'ringing', undefined, 'ringing', { kind: 'call', disabled: true }],
    ['registered', 'active', undefined, 'idle', { kind: 'transfer', disabled: false }],
    ['registered', 'active', undefined, 'ringing', { kind: 'transfer', disabled: false }],
    ['registered', 'active', consult, 'idle', { kind: 'transfer', disabled: true }],
  ] as const)('%s, own call %s, consult %j, colleague %s: %j', (registration, call, consulting, colleague, buttons) => {
    const [line, pickable] = lines[colleague];
    expect(rowButtons({ registration, call, consult: consulting }, line as PresenceState, pickable)).toEqual(buttons);
  });
});

describe('a colleague line state', () => {
  const entry: DirectoryEntry = { name: 'Bjarni', extension: '1102', softphone: '2102' };

  it.each([
    [{ '1102': 'busy' }, 'busy'],
    [{ '1102': 'ringing' }, 'ringing'],
    [{ '2102': 'busy' }, 'unknown'],
    [{}, 'unknown'],
  ] as const)('%j gives %s', (presence, state) => {
    expect(lineState(presence, entry)).toBe(state);
  });

  it('a directory extension named like an object member is unknown, not that member', () => {
    expect(lineState({}, { ...entry, extension: 'toString' })).toBe('unknown');
  });
});

describe('row keys', () => {
  const rows = (...extensions: string[]) =>
    extensions.map((extension) => ({ name: extension, extension, softphone: '' }));

  it('are the extensions when each is listed once', () => {
    expect(rowKeys(rows('1101', '1102'))).toEqual(['1101', '1102']);
  });

  it('stay distinct when an extension is listed twice, even beside a look-alike', () => {
    const keys = rowKeys(rows('1101', '1101~2', '1101', ''));
    expect(new Set(keys).size).toBe(4);
    expect(keys[0]).toBe('1101');
  });
});
