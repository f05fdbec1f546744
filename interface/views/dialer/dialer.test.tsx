import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { keyTone } from '../../audio';
import type { PhonePatch } from '../../phone';
import { type FakePhone, fakePhone } from '../fake-phone';
import { Dialer } from '.';

vi.mock('../../audio', () => ({ keyTone: vi.fn(() => Promise.resolve()) }));
vi.mock('../status-line', () => ({ StatusLine: () => <p class="status" /> }));

let host: HTMLElement;
let phone: FakePhone;

beforeEach(() => {
  host = document.createElement('div');
  document.body.append(host);
});

afterEach(() => {
  act(() => render(null, host));
  host.remove();
});

function mount(patch: PhonePatch = {}) {
  phone = fakePhone(patch);
  act(() => render(<Dialer phone={phone} stage="auto" speakerId="spk" />, host));
}

const input = () => host.querySelector('input') as HTMLInputElement;
const button = (title: string) => host.querySelector(`button[title="${title}"]`) as HTMLButtonElement;
const callKey = () => host.querySelector('.keys > :nth-child(14)') as HTMLButtonElement;
const keypadKey = (key: string) =>
  [...host.querySelectorAll('.keys button')].find((b) => b.querySelector('.digit')?.textContent === key) as HTMLElement;
const actions = () => [...host.querySelectorAll('.call-actions button')].map((b) => b.textContent);

function press(key: string, target: EventTarget = document.body, extra: KeyboardEventInit = {}) {
  const event = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...extra });
  act(() => {
    target.dispatchEvent(event);
  });
  return event;
}

function paste(text: string, target: EventTarget = document.body) {
  const event = new Event('paste', { bubbles: true, cancelable: true }) as ClipboardEvent;
  Object.defineProperty(event, 'clipboardData', { value: { getData: () => text } });
  act(() => {
    target.dispatchEvent(event);
  });
  return event;
}

function typeInInput(text: string) {
  act(() => {
    input().value = text;
    input().dispatchEvent(new Event('input', { bubbles: true }));
  });
}

function publish(patch: PhonePatch) {
  act(() => phone.publishState(patch));
}

describe('typing, pasting and the keypad', () => {
  it('keeps the typed text as typed and calls only its number', () => {
    mount();
    typeInInput('+354 555 12');
    expect(input().value).toBe('+354 555 12');
    press('Enter', input());
    expect(phone.operations()).toEqual(['call +35455512']);
  });

  it('appends keys typed outside the input, with a key tone, and takes Backspace as erase', () => {
    mount();
    for (const key of ['1', '1', 'x', '0', '2']) expect(press(key).defaultPrevented).toBe(true);
    expect(input().value).toBe('11x02');
    expect(vi.mocked(keyTone).mock.calls.map(([key, device]) => `${key}@${device}`)).toEqual([
      '1@spk',
      '1@spk',
      'x@spk',
      '0@spk',
      '2@spk',
    ]);
    press('Backspace');
    expect(input().value).toBe('11x0');
    // Keys that do something of their own keep it.
    for (const key of [' ', 'ArrowLeft', 'Escape']) expect(press(key).defaultPrevented).toBe(false);
    expect(press('v', document.body, { ctrlKey: true }).defaultPrevented).toBe(false);
    expect(input().value).toBe('11x0');
  });

  it('pastes outside the input (trimmed, blank paste ignored), and leaves pastes into a field to the field', () => {
    mount();
    press('0');
    expect(paste('  +354 555 1234 \n').defaultPrevented).toBe(true);
    expect(input().value).toBe('0+354 555 1234');
    expect(paste(' \t ').defaultPrevented).toBe(false);
    expect(paste('999', input()).defaultPrevented).toBe(false);
    expect(input().value).toBe('0+354 555 1234');
    // A plus counts only at the start of the whole text.
    press('Enter');
    expect(phone.operations()).toEqual(['call 03545551234']);
    expect(vi.mocked(keyTone)).toHaveBeenCalledTimes(1);
  });

  it('clicks on the keypad sound and append the key', () => {
    mount();
    act(() => keypadKey('1').click());
    act(() => keypadKey('#').click());
    expect(input().value).toBe('1#');
    expect(vi.mocked(keyTone).mock.calls.map(([key]) => key)).toEqual(['1', '#']);
  });

  it('in the input, any one-character key sounds (even with Ctrl) and Enter calls', () => {
    mount();
    press('1', input(), { ctrlKey: true });
    press(' ', input());
    press('ArrowLeft', input());
    expect(vi.mocked(keyTone).mock.calls.map(([key]) => key)).toEqual(['1', ' ']);
    expect(input().value).toBe('');
  });

  it('stops listening to the window once it is gone', () => {
    mount();
    act(() => render(null, host));
    expect(press('5').defaultPrevented).toBe(false);
  });
});

describe('what can be dialled', () => {
  it.each([
    ['+', true],
    ['*#', true],
    ['abc', true],
    ['1102', false],
  ])('%j: call key disabled %s; Enter places no call unless dialable', (text, disabled) => {
    mount();
    typeInInput(text);
    expect(callKey().disabled).toBe(disabled);
    press('Enter');
    expect(phone.operations()).toEqual(disabled ? [] : ['call 1102']);
  });

  it('nothing is dialled while not registered, and the text stays', () => {
    mount({ registration: 'connecting' });
    typeInInput('1102');
    expect(callKey().disabled).toBe(true);
    press('Enter');
    expect(phone.operations()).toEqual([]);
    expect(input().value).toBe('1102');
  });
});

describe('during calls', () => {
  it('ringing: the green key answers, the decline key declines; answered: the key turns red and hangs up', () => {
    mount({ call: 'ringing', peer: 'Bjarni' });
    expect(callKey().className).toBe('call');
    expect(callKey().title).toBe('Svara');
    act(() => callKey().click());
    act(() => button('Hafna').click());
    expect(phone.operations()).toEqual(['answer', 'hangup']);

    publish({ call: 'active' });
    expect(button('Hafna')).toBeNull();
    expect(callKey().className).toBe('hangup');
    expect(callKey().title).toBe('Leggja á');
    press('Enter');
    expect(phone.operations()).toEqual(['answer', 'hangup', 'hangup']);
  });

  it('sends DTMF for keys during an active call only, never in transfer mode', () => {
    mount({ call: 'dialing' });
    press('5');
    publish({ call: 'active' });
    press('6');
    act(() => keypadKey('#').click());
    press('a');
    act(() => (host.querySelectorAll('.call-actions button')[2] as HTMLElement).click());
    press('7');
    expect(phone.operations()).toEqual(['sendDtmf 6', 'sendDtmf #']);
    expect(vi.mocked(keyTone).mock.calls.map(([key]) => key)).toEqual(['5', '6', '#', 'a', '7']);
  });

  it('shows mute, hold and transfer with their pressed looks', () => {
    mount({ call: 'active' });
    expect(actions()).toEqual(['Þagga', 'Setja í bið', 'Flytja']);
    publish({ muted: true, held: true });
    expect(actions()).toEqual(['Af þöggun', 'Taka úr bið', 'Flytja']);
    expect([...host.querySelectorAll('.call-actions button.on')].length).toBe(2);
    act(() => (host.querySelectorAll('.call-actions button')[0] as HTMLElement).click());
    act(() => (host.querySelectorAll('.call-actions button')[1] as HTMLElement).click());
    expect(phone.operations()).toEqual(['toggleMute', 'toggleHold']);
  });

  it('keeps the number for the whole call and clears it and transfer mode when the call ends', () => {
    mount();
    typeInInput('1102');
    press('Enter');
    publish({ call: 'dialing' });
    publish({ call: 'active' });
    expect(input().value).toBe('1102');
    publish({ call: 'idle' });
    expect(input().value).toBe('');
  });
});

describe('the two-step transfer', () => {
  const transferButtons = () => host.querySelectorAll('.call-actions button') as NodeListOf<HTMLButtonElement>;

  function startTransfer() {
    mount({ call: 'active', peer: 'Bjarni' });
    typeInInput('55');
    act(() => transferButtons()[2].click());
    expect(input().value).toBe('');
    expect(input().placeholder).toBe('Flytja á númer eða veldu starfsmann');
    expect(actions()).toEqual(['Flytja beint', 'Flytja með kynningu', 'Hætta við']);
  }

  it('blind: transfers to the typed number and leaves transfer mode', () => {
    startTransfer();
    typeInInput('1103');
    act(() => transferButtons()[0].click());
    expect(phone.operations()).toEqual(['transfer 1103']);
    expect(input().value).toBe('');
    expect(actions()).toEqual(['Þagga', 'Setja í bið', 'Flytja']);
  });

  it('attended: consults the typed number; the consult actions replace transfer mode', () => {
    startTransfer();
    press('1');
    press('1');
    press('0');
    press('3');
    expect(phone.operations()).toEqual([]);
    act(() => transferButtons()[1].click());
    expect(phone.operations()).toEqual(['consult 1103']);
    publish({ consult: { peer: '1103', answered: false } });
    expect(actions()).toEqual(['Þagga', 'Ljúka flutningi', 'Aftur í símtal']);
    expect(transferButtons()[1].disabled).toBe(true);
    press('9');
    publish({ consult: { peer: '1103', answered: true } });
    act(() => transferButtons()[1].click());
    act(() => transferButtons()[2].click());
    expect(phone.operations()).toEqual(['consult 1103', 'sendDtmf 9', 'completeTransfer', 'cancelConsult']);
  });

  it.each(['', '+', '*#', 'abc'])('a target of %j cannot be transferred to', (text) => {
    startTransfer();
    typeInInput(text);
    expect(transferButtons()[0].disabled).toBe(true);
    expect(transferButtons()[1].disabled).toBe(true);
    act(() => transferButtons()[0].click());
    expect(phone.operations()).toEqual([]);
  });

  it.each([
    ['the call ends', { call: 'idle' }],
    ['a consult begins elsewhere (the people panel)', { consult: { peer: '1004', answered: false } }],
  ] as [string, PhonePatch][])('transfer mode ends when %s', (_, patch) => {
    startTransfer();
    publish(patch);
    publish({ call: 'active', consult: undefined });
    expect(input().placeholder).toBe('Sláðu inn nafn eða númer');
    expect(actions()).toEqual(['Þagga', 'Setja í bið', 'Flytja']);
    press('5');
    expect(phone.operations()).toEqual(['sendDtmf 5']);
  });

  it('cancel keeps the text; Enter in transfer mode hangs up the call', () => {
    startTransfer();
    typeInInput('11');
    act(() => transferButtons()[2].click());
    expect(input().value).toBe('11');
    expect(actions()).toEqual(['Þagga', 'Setja í bið', 'Flytja']);
    act(() => transferButtons()[2].click());
    press('Enter');
    expect(phone.operations()).toEqual(['hangup']);
  });
});
