import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ToneOutput } from './tone-output';
import { keyTone, keyToneSeconds, previewRinger, restAfterSoundMs } from './tones';

/**
 * The audio context of the shell's engine, as far as resting goes: it cannot choose its device, so on a chosen device
 * its graph ends in a media stream that a hidden element plays; it records every resume and suspend.
 */
class FakeAudioContext {
  static made: FakeAudioContext[] = [];
  state: AudioContextState = 'running';
  currentTime = 0;
  readonly calls: string[] = [];
  readonly output = new MediaStream();
  constructor() {
    FakeAudioContext.made.push(this);
  }
  resume = () => {
    this.calls.push('resume');
    this.state = 'running';
    return Promise.resolve();
  };
  suspend = () => {
    this.calls.push('suspend');
    this.state = 'suspended';
    return Promise.resolve();
  };
  createMediaStreamDestination() {
    return { stream: this.output };
  }
  createGain() {
    const param = { setValueAtTime: vi.fn(), linearRampToValueAtTime: vi.fn() };
    return { gain: param, connect: vi.fn(), disconnect: vi.fn() };
  }
  createOscillator() {
    return { frequency: { value: 0 }, connect: vi.fn(), start: vi.fn(), stop: vi.fn() };
  }
}

/** Whether the context holds audio streams now: running, with its element playing its output. */
const awake = (context: FakeAudioContext) => ({
  state: context.state,
  attached: [...document.querySelectorAll('audio')].some((audio) => audio.srcObject === context.output),
});

/** The device the tests play on: one the user chose, which the element plays. */
const headset = 'headset';

beforeEach(() => {
  FakeAudioContext.made = [];
  vi.stubGlobal('AudioContext', FakeAudioContext);
  Object.defineProperty(HTMLMediaElement.prototype, 'setSinkId', { configurable: true, value: async () => undefined });
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
  Reflect.deleteProperty(HTMLMediaElement.prototype, 'setSinkId');
  document.body.replaceChildren();
});

describe('ToneOutput', () => {
  it('wakes for each sound and rests only once the time given has passed with no new sound', async () => {
    const output = new ToneOutput();
    await output.on(headset);
    const context = FakeAudioContext.made[0]!;
    expect(awake(context)).toEqual({ state: 'running', attached: true });
    output.restAfter(1000);
    await vi.advanceTimersByTimeAsync(900);
    await output.on(headset);
    output.restAfter(1000);
    await vi.advanceTimersByTimeAsync(900);
    expect(awake(context)).toEqual({ state: 'running', attached: true });
    await vi.advanceTimersByTimeAsync(100);
    expect(awake(context)).toEqual({ state: 'suspended', attached: false });

    await output.on(headset);
    expect(FakeAudioContext.made).toHaveLength(1);
    expect(awake(context)).toEqual({ state: 'running', attached: true });
    // A running context is never resumed: the engine would restart its rendering under the sound being scheduled.
    expect(context.calls).toEqual(['suspend', 'resume']);
    expect(document.querySelector('audio')?.hidden).toBe(true);

    // The default device is the context's own: no element plays, and the context alone rests.
    await output.on('');
    expect(awake(context)).toEqual({ state: 'running', attached: false });
    output.restAfter(0);
    await vi.advanceTimersByTimeAsync(0);
    expect(awake(context)).toEqual({ state: 'suspended', attached: false });
  });

  it('is awake when on settles even while a rest it was asked for just before is still under way', async () => {
    const output = new ToneOutput();
    await output.on(headset);
    const context = FakeAudioContext.made[0]!;
    // The engine may report the suspend only once its audio thread has stopped.
    context.suspend = () => {
      context.calls.push('suspend');
      return new Promise<void>(() => undefined);
    };
    output.restAfter(0);
    await vi.advanceTimersByTimeAsync(0);
    await output.on(headset);
    expect(context.calls.at(-1)).toBe('resume');
    expect(awake(context).attached).toBe(true);
  });
});

describe('key tones and the ringer preview', () => {
  it('a key tone keeps its output awake until it has been heard, then lets it rest', async () => {
    await keyTone('5', headset);
    const context = FakeAudioContext.made[0]!;
    await vi.advanceTimersByTimeAsync(300);
    await keyTone('1', headset);
    await vi.advanceTimersByTimeAsync(keyToneSeconds * 1000 + restAfterSoundMs - 1);
    expect(awake(context)).toEqual({ state: 'running', attached: true });
    await vi.advanceTimersByTimeAsync(1);
    expect(awake(context)).toEqual({ state: 'suspended', attached: false });
    await keyTone('x', headset);
    expect(awake(context)).toEqual({ state: 'suspended', attached: false });
    await keyTone('#', headset);
    expect(awake(context)).toEqual({ state: 'running', attached: true });
  });

  it('the preview rests once its ring has been heard', async () => {
    await previewRinger(headset, 55);
    const context = FakeAudioContext.made.at(-1)!;
    await vi.advanceTimersByTimeAsync(1000);
    expect(awake(context)).toEqual({ state: 'running', attached: true });
    await vi.advanceTimersByTimeAsync(restAfterSoundMs);
    expect(awake(context)).toEqual({ state: 'suspended', attached: false });
  });
});
