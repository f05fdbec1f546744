import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { RingerTone } from '../../audio';
import * as bridge from '../../bridge';
import type { IncomingAction } from '../../bridge';
import type { PhonePatch } from '../../phone';
import { type FakePhone, fakePhone } from '../fake-phone';
import { IncomingAlert, IncomingPopup, PlaybackPauser } from '.';

// What the main window asked of the shell, in order.
const shellLog: string[] = [];
let actionHandler: ((action: IncomingAction, sender?: string) => void) | undefined;
let settleListen: (() => void) | undefined;
const unlisten = vi.fn();

vi.mock('../../bridge', () => ({
  insideShell: true,
  incomingPopup: vi.fn(async (caller: string | null) => void shellLog.push(`popup ${JSON.stringify(caller)}`)),
  showMain: vi.fn(async () => void shellLog.push('show_main')),
  pauseMedia: vi.fn(async (paused: boolean) => void shellLog.push(`pause ${paused}`)),
  incomingCaller: vi.fn(async () => 'Bjarni Þórsson'),
  sendIncomingAction: vi.fn(async (action: string) => void shellLog.push(`send ${action}`)),
  listenIncomingAction: vi.fn(
    (handler: (action: IncomingAction, sender?: string) => void) =>
      new Promise((resolve) => {
        settleListen = () => {
          actionHandler = handler;
          resolve(unlisten);
        };
      }),
  ),
}));

vi.mock('../../audio', () => {
  const played: string[] = [];
  class RingerTone {
    static played = played;
    start(device: string, volume: number) {
      played.push(`start ${device} ${volume}`);
    }
    stop() {
      played.push('stop');
    }
  }
  return { RingerTone };
});

const ringer = () => (RingerTone as unknown as { played: string[] }).played;

let host: HTMLElement;
let phone: FakePhone;
let focused: boolean;

beforeEach(() => {
  host = document.createElement('div');
  shellLog.length = 0;
  ringer().length = 0;
  actionHandler = undefined;
  settleListen = undefined;
  focused = false;
  vi.spyOn(document, 'hasFocus').mockImplementation(() => focused);
});

afterEach(() => {
  act(() => render(null, host));
});

/** Lets pending promise callbacks and zero-delay timers run, inside act so renders and effects follow. */
async function settle() {
  await act(async () => {
    await new Promise((resolve) => setTimeout(resolve, 5));
  });
}

async function publish(patch: PhonePatch) {
  act(() => phone.publishState(patch));
  await settle();
}

describe('IncomingAlert', () => {
  async function mount(patch: PhonePatch = {}, popup = true) {
    phone = fakePhone(patch);
    act(() => render(<IncomingAlert phone={phone} ringerId="ring" volume={55} popup={popup} />, host));
    await settle();
  }

  it('rings and opens the window while unfocused; answering stops both', async () => {
    await mount();
    await publish({ call: 'ringing', peer: 'Bjarni Þórsson' });
    expect(ringer()).toEqual(['start ring 55']);
    expect(shellLog).toEqual(['popup "Bjarni Þórsson"']);
    await publish({ answering: true });
    expect(ringer()).toEqual(['start ring 55', 'stop']);
    expect(shellLog).toEqual(['popup "Bjarni Þórsson"', 'popup null']);
  });

  it('with the main window focused only rings; gaining or losing focus later changes nothing', async () => {
    focused = true;
    await mount();
    await publish({ call: 'ringing' });
    focused = false;
    await publish({ held: false });
    expect(shellLog).toEqual([]);
    expect(ringer()).toEqual(['start ring 55']);
  });

  it('a new caller reopens the window; switching the popup off closes it; a caller-less call shows ""', async () => {
    await mount({ call: 'ringing' });
    expect(shellLog).toEqual(['popup ""']);
    await publish({ peer: 'Anna' });
    act(() => render(<IncomingAlert phone={phone} ringerId="ring" volume={55} popup={false} />, host));
    await settle();
    expect(shellLog).toEqual(['popup ""', 'popup null', 'popup "Anna"', 'popup null']);
  });

  it('closes an open window and stops the ringer when it goes away', async () => {
    await mount({ call: 'ringing', peer: 'Anna' });
    act(() => render(null, host));
    expect(shellLog).toEqual(['popup "Anna"', 'popup null']);
    expect(ringer()).toEqual(['start ring 55', 'stop']);
  });

  it('restarts the ringer with a new device or volume', async () => {
    await mount({ call: 'ringing' });
    act(() => render(<IncomingAlert phone={phone} ringerId="ring" volume={80} popup />, host));
    await settle();
    expect(ringer()).toEqual(['start ring 55', 'stop', 'start ring 80']);
  });

  describe('presses in the incoming window', () => {
    it('answer answers and brings the main window forward; decline declines the ringing call', async () => {
      await mount({ call: 'ringing' });
      settleListen?.();
      await settle();
      actionHandler?.('answer', 'incoming');
      expect(phone.operations()).toEqual(['answer']);
      expect(shellLog.at(-1)).toBe('show_main');
      actionHandler?.('decline', 'incoming');
      expect(phone.operations()).toEqual(['answer', 'hangup']);
    });

    it.each<[string, PhonePatch]>([
      ['answered', { call: 'active' }],
      ['being answered', { call: 'ringing', answering: true }],
      ['dialling out', { call: 'dialing' }],
      ['idle', {}],
    ])('a late decline while the call is %s hangs nothing up', async (_, patch) => {
      await mount(patch);
      settleListen?.();
      await settle();
      actionHandler?.('decline', 'incoming');
      expect(phone.operations()).toEqual([]);
    });

    it('takes presses from the incoming window only', async () => {
      await mount({ call: 'ringing' });
      settleListen?.();
      await settle();
      for (const sender of ['main', 'edge-login', undefined]) {
        actionHandler?.('answer', sender);
        actionHandler?.('decline', sender);
      }
      expect(phone.operations()).toEqual([]);
      expect(shellLog).not.toContain('show_main');
    });

    it('removes a listener that the shell confirms only after the view went away', async () => {
      await mount();
      act(() => render(null, host));
      expect(unlisten).not.toHaveBeenCalled();
      settleListen?.();
      await settle();
      expect(unlisten).toHaveBeenCalledTimes(1);
    });

    it('removes its listener when it goes away', async () => {
      await mount();
      settleListen?.();
      await settle();
      unlisten.mockClear();
      act(() => render(null, host));
      expect(unlisten).toHaveBeenCalledTimes(1);
    });
  });
});

describe('PlaybackPauser', () => {
  async function mount(enabled = true, patch: PhonePatch = {}) {
    phone = fakePhone(patch);
    act(() => render(<PlaybackPauser phone={phone} enabled={enabled} />, host));
    await settle();
  }

  it('pauses once when dialling out, keeps the pause when answered and resumes once when the call ends', async () => {
    await mount();
    await publish({ call: 'dialing' });
    expect(shellLog).toEqual(['pause true']);
    await publish({ call: 'active' });
    expect(shellLog).toEqual(['pause true']);
    await publish({ call: 'idle' });
    expect(shellLog).toEqual(['pause true', 'pause false']);
  });

  it('an incoming call passing through dialing to ringing does not pause; answering it does', async () => {
    await mount();
    // Even when the view renders (and runs its effects) between the two reports.
    act(() => phone.publishState({ call: 'dialing', peer: 'Bjarni' }));
    act(() => phone.publishState({ call: 'ringing' }));
    await settle();
    expect(shellLog).toEqual([]);
    await publish({ call: 'active' });
    expect(shellLog).toEqual(['pause true']);
  });

  it('switching the setting off during a call resumes at once; off from the start never pauses', async () => {
    await mount(true, { call: 'active' });
    expect(shellLog).toEqual(['pause true']);
    act(() => render(<PlaybackPauser phone={phone} enabled={false} />, host));
    await settle();
    expect(shellLog).toEqual(['pause true', 'pause false']);
    act(() => render(null, host));
    await mount(false, { call: 'active' });
    expect(shellLog).toEqual(['pause true', 'pause false']);
  });

  it('resumes when it goes away during a call', async () => {
    await mount(true, { call: 'active' });
    act(() => render(null, host));
    expect(shellLog).toEqual(['pause true', 'pause false']);
  });
});

describe('IncomingPopup', () => {
  it('shows the caller the shell keeps and sends one event per press', async () => {
    act(() => render(<IncomingPopup />, host));
    await settle();
    expect(host.querySelector('.popup .detail')?.textContent).toBe('Símtal berst');
    expect(host.querySelector('.popup .name')?.textContent).toBe('Bjarni Þórsson');
    expect(host.querySelector('.popup img')?.getAttribute('alt')).toBe('Vestralun');
    const answer = host.querySelector('button.answer') as HTMLButtonElement;
    const decline = host.querySelector('button.decline') as HTMLButtonElement;
    expect([answer.textContent, decline.textContent]).toEqual(['Svara', 'Hafna']);
    act(() => answer.click());
    act(() => decline.click());
    act(() => decline.click());
    await settle();
    expect(shellLog).toEqual(['send answer', 'send decline', 'send decline']);
    expect(vi.mocked(bridge.incomingCaller)).toHaveBeenCalledTimes(1);
  });

  it('keeps an empty caller when the shell cannot say', async () => {
    vi.mocked(bridge.incomingCaller).mockRejectedValueOnce(new Error('gone'));
    act(() => render(<IncomingPopup />, host));
    await settle();
    expect(host.querySelector('.popup .name')?.textContent).toBe('');
  });
});
