import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { DirectoryEntry, PhonePatch } from '../../phone';
import { type FakePhone, fakePhone } from '../fake-phone';
import { PeoplePanel } from '.';

const directory: DirectoryEntry[] = [
  { name: 'Anna Jónsdóttir', extension: '1101', softphone: '2101' },
  { name: 'Bjarni Þórsson', extension: '1102', softphone: '2102' },
  { name: 'Sigríður Ævarsdóttir', extension: '1103', softphone: '' },
  { name: 'Davíð Örn', extension: '1104', softphone: '2104' },
];

let host: HTMLElement;
let phone: FakePhone;
let onCalled: ReturnType<typeof vi.fn>;

beforeEach(() => {
  host = document.createElement('div');
  onCalled = vi.fn();
});

afterEach(() => {
  act(() => render(null, host));
});

function mount(patch: PhonePatch, contacts = directory) {
  phone = fakePhone(patch);
  act(() => render(<PeoplePanel phone={phone} contacts={contacts} onCalled={onCalled} />, host));
}

/** Each row as "dot class | detail | button titles (disabled ones marked)". */
function rows() {
  return [...host.querySelectorAll('li')].map((row) => {
    const dot = row.querySelector('.dot') as HTMLElement;
    const buttons = [...row.querySelectorAll('button')].map((b) => (b.disabled ? `(${b.title})` : b.title));
    return `${dot.className} ${dot.title} | ${row.querySelector('.detail')?.textContent} | ${buttons.join(', ')}`;
  });
}

const presence = { '1101': 'idle', '1102': 'ringing', '1103': 'busy' } as const;
const pickable = { '1102': true } as const;

describe('the people panel', () => {
  it('shows the heading and the notice when there is no directory', () => {
    mount({}, []);
    expect(host.querySelector('aside.people h1')?.textContent).toBe('Starfsfólk');
    expect(host.querySelector('.notice')?.textContent).toBe('Enginn listi yfir starfsfólk er tiltækur.');
    expect(rows()).toEqual([]);
  });

  it('idle and registered: every presence state with its dot, label and the one button it allows', () => {
    mount({ presence, pickable });
    expect(host.querySelector('.notice')).toBeNull();
    expect(host.querySelector('.name')?.textContent).toBe('Anna Jónsdóttir');
    expect(rows()).toEqual([
      'dot dot-idle Laus | 1101 · Laus | Hringja',
      'dot dot-ringing Hringir | 1102 · Hringir | Taka símtalið sem hringir hjá starfsmanni',
      'dot dot-busy Á tali | 1103 · Á tali | Hringja',
      'dot dot-unknown Óþekkt staða | 1104 · Óþekkt staða | Hringja',
    ]);
  });

  it('not registered: call and pickup show but are disabled', () => {
    mount({ presence, pickable, registration: 'offline' });
    expect(rows().map((row) => row.split(' | ')[2])).toEqual([
      '(Hringja)',
      '(Taka símtalið sem hringir hjá starfsmanni)',
      '(Hringja)',
      '(Hringja)',
    ]);
  });

  it.each(['dialing', 'ringing'] as const)('while the own call is %s: only disabled call buttons', (call) => {
    mount({ presence, pickable, call });
    expect(rows().map((row) => row.split(' | ')[2])).toEqual(Array(4).fill('(Hringja)'));
  });

  it('during an active call: blind and attended transfer everywhere, disabled while a consult goes on', () => {
    mount({ presence, pickable, call: 'active' });
    expect(rows().map((row) => row.split(' | ')[2])).toEqual(
      Array(4).fill('Flytja beint, Flytja með kynningu'),
    );
    act(() => phone.publishState({ consult: { peer: '1103', answered: false } }));
    expect(rows().map((row) => row.split(' | ')[2])).toEqual(
      Array(4).fill('(Flytja beint), (Flytja með kynningu)'),
    );
  });

  it('call and pickup reach the phone and show the dialpad; transfers do not change the view', () => {
    mount({ presence, pickable });
    const rowButton = (index: number, which = 0) =>
      host.querySelectorAll('li')[index].querySelectorAll('button')[which] as HTMLButtonElement;
    act(() => rowButton(0).click());
    act(() => rowButton(1).click());
    expect(onCalled).toHaveBeenCalledTimes(2);
    act(() => phone.publishState({ call: 'active' }));
    act(() => rowButton(2, 0).click());
    act(() => rowButton(3, 1).click());
    expect(onCalled).toHaveBeenCalledTimes(2);
    expect(phone.operations()).toEqual([
      'call 1101',
      `pickup ${JSON.stringify(directory[1])}`,
      'transfer 1103',
      'consult 1104',
    ]);
  });

  it('keeps every row of a directory that lists an extension twice, through presence changes', () => {
    const twice = [directory[0], { name: 'Anna (skrifborð)', extension: '1101', softphone: '' }, directory[1]];
    mount({ presence: {} }, twice);
    act(() => phone.publishState({ presence: { '1101': 'busy', '1102': 'idle' } }));
    const names = [...host.querySelectorAll('.name')].map((name) => name.textContent);
    expect(names).toEqual(['Anna Jónsdóttir', 'Anna (skrifborð)', 'Bjarni Þórsson']);
    expect(rows().map((row) => row.split(' | ')[1])).toEqual(['1101 · Á tali', '1101 · Á tali', '1102 · Laus']);
  });
});
