import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { type AudioDevice, type DevicePrefs, defaultDevicePrefs } from '../../audio';
import { initialPhoneState, type Phone, type PhoneState } from '../../phone';

/** What the tone players were asked to do, in order. */
const played = vi.hoisted(() => [] as string[]);
vi.mock('../../audio', async (real) => {
  class Player {
    constructor(private readonly name: string) {}
    async start(...args: unknown[]) {
      played.push(`${this.name} start ${args.join(' ')}`);
    }
    stop() {
      played.push(`${this.name} stop`);
    }
  }
  return {
    ...(await real<typeof import('../../audio')>()),
    RingerTone: class extends Player {
      constructor() {
        super('ringer');
      }
    },
    RingbackTone: class extends Player {
      constructor() {
        super('ringback');
      }
    },
  };
});

const { RingbackPlayer, useDeviceRematch, useRinger } = await import('.');

let host: HTMLElement;
beforeEach(() => {
  played.length = 0;
  host = document.createElement('div');
  document.body.append(host);
});
afterEach(() => {
  act(() => render(null, host));
  host.remove();
});

/** A phone whose state the test sets. */
function fakePhone() {
  let state: PhoneState = initialPhoneState;
  const listeners = new Set<() => void>();
  const phone = {
    getState: () => state,
    subscribe(listener: () => void) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  } as unknown as Phone;
  const set = (patch: Partial<PhoneState>) =>
    act(() => {
      state = { ...state, ...patch };
      for (const listener of listeners) listener();
    });
  return { phone, set };
}

describe('RingbackPlayer', () => {
  it('plays while the phone asks for ringback, and restarts on a new speaker', () => {
    const { phone, set } = fakePhone();
    const show = (speakerId: string) =>
      act(() => render(<RingbackPlayer phone={phone} speakerId={speakerId} />, host));
    show('a');
    expect(played).toEqual([]);
    set({ ringback: true });
    show('b');
    set({ ringback: false });
    set({ ringback: true });
    act(() => render(null, host));
    expect(played).toEqual([
      'ringback start a',
      'ringback stop',
      'ringback start b',
      'ringback stop',
      'ringback start b',
      'ringback stop',
    ]);
    expect(host.innerHTML).toBe('');
  });
});

describe('useRinger', () => {
  function Ringer(props: { alerting: boolean; ringerId: string; volume: number }) {
    useRinger(props.alerting, props.ringerId, props.volume);
    return null;
  }
  const show = (alerting: boolean, ringerId = 'r', volume = 55) =>
    act(() => render(<Ringer alerting={alerting} ringerId={ringerId} volume={volume} />, host));

  it('rings while alerting and restarts at once with a new device or volume', () => {
    show(false);
    show(true);
    show(true, 'r', 80);
    show(true, 'q', 80);
    show(true, 'q', 80);
    show(false, 'q', 80);
    expect(played).toEqual([
      'ringer start r 55',
      'ringer stop',
      'ringer start r 80',
      'ringer stop',
      'ringer start q 80',
      'ringer stop',
    ]);
  });

  it('stops when the view goes away', () => {
    show(true);
    act(() => render(null, host));
    expect(played).toEqual(['ringer start r 55', 'ringer stop']);
  });
});

describe('useDeviceRematch', () => {
  const out = (deviceId: string, label: string): AudioDevice => ({ deviceId, label, kind: 'audiooutput' });
  let listed: AudioDevice[];
  let media: EventTarget & { enumerateDevices: () => Promise<AudioDevice[]> };

  beforeEach(() => {
    listed = [out('S', 'Dock')];
    media = Object.assign(new EventTarget(), { enumerateDevices: async () => listed });
    Object.defineProperty(navigator, 'mediaDevices', { value: media, configurable: true });
  });

  function Rematch(props: { devices: DevicePrefs; choose: (devices: DevicePrefs) => void }) {
    useDeviceRematch(props.devices, props.choose);
    return null;
  }
  const prefs = (speaker: string, label: string): DevicePrefs => ({
    ...defaultDevicePrefs,
    speaker,
    labels: { speaker: label },
  });
  const settle = () => act(() => new Promise((resolve) => setTimeout(resolve, 0)));

  it('follows a device at mount and at each device change, with the preferences and callback of then', async () => {
    const first = vi.fn();
    const second = vi.fn();
    listed = [out('T', 'Dock (2- USB)')];
    act(() => render(<Rematch devices={prefs('S', 'Dock (USB)')} choose={first} />, host));
    await settle();
    expect(first).toHaveBeenCalledWith(prefs('T', 'Dock (2- USB)'));

    act(() => render(<Rematch devices={prefs('T', 'Dock (2- USB)')} choose={second} />, host));
    listed = [out('U', 'dock (usb)')];
    media.dispatchEvent(new Event('devicechange'));
    await settle();
    expect(second).toHaveBeenCalledWith(prefs('U', 'dock (usb)'));
    expect(first).toHaveBeenCalledTimes(1);

    act(() => render(null, host));
    listed = [out('V', 'Dock (USB)')];
    media.dispatchEvent(new Event('devicechange'));
    await settle();
    expect(second).toHaveBeenCalledTimes(1);
  });

  it('keeps what the user changed since mounting when a device change re-matches a device', async () => {
    const choose = vi.fn();
    act(() => render(<Rematch devices={prefs('S', 'Dock')} choose={choose} />, host));
    await settle();
    const changed = { ...prefs('S', 'Dock'), microphone: 'M', callVolume: 250, pauseMedia: false };
    act(() => render(<Rematch devices={changed} choose={choose} />, host));
    listed = [out('T', 'Dock')];
    media.dispatchEvent(new Event('devicechange'));
    await settle();
    expect(choose).toHaveBeenCalledTimes(1);
    expect(choose).toHaveBeenCalledWith({ ...changed, speaker: 'T' });
  });

  it('leaves the preferences alone when nothing changed or the devices cannot be listed', async () => {
    vi.spyOn(console, 'debug').mockImplementation(() => undefined);
    const choose = vi.fn();
    act(() => render(<Rematch devices={prefs('S', 'Dock')} choose={choose} />, host));
    await settle();
    media.enumerateDevices = () => Promise.reject(new DOMException('refused', 'NotAllowedError'));
    media.dispatchEvent(new Event('devicechange'));
    await settle();
    expect(choose).not.toHaveBeenCalled();
  });
});
