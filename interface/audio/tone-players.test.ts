import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

/** Each tone started, as its frequency, and the device it sounds on; whether the output is ready yet. */
const heard = vi.hoisted(() => ({
  tones: [] as number[],
  devices: [] as string[],
  disconnected: 0,
  /** Rests asked of the output, as the delay each was asked for. */
  rests: [] as number[],
  ready: Promise.resolve(),
}));

vi.mock('./tone-output', () => {
  const param = { setValueAtTime: () => undefined, linearRampToValueAtTime: () => undefined };
  /** A context on one device that only records the tones started on it. */
  const contextOn = (device: string) => ({
    currentTime: 0,
    destination: {},
    createGain: () => ({ gain: param, connect: () => undefined, disconnect: () => void (heard.disconnected += 1) }),
    createOscillator: () => {
      const oscillator = {
        frequency: { value: 0 },
        connect: () => undefined,
        start: () => {
          heard.tones.push(oscillator.frequency.value);
          heard.devices.push(device);
        },
        stop: () => undefined,
      };
      return oscillator;
    },
  });
  class ToneOutput {
    async on(device: string) {
      await heard.ready;
      return contextOn(device);
    }
    restAfter(ms: number) {
      heard.rests.push(ms);
    }
  }
  return { ToneOutput, toneDestination: (context: { destination: unknown }) => context.destination };
});

const { RingbackTone, RingerTone } = await import('./tone-players');

/** Lets the output's promise settle. */
const outputReady = () => vi.advanceTimersByTimeAsync(0);

beforeEach(() => {
  vi.useFakeTimers();
  heard.tones.length = 0;
  heard.devices.length = 0;
  heard.disconnected = 0;
  heard.rests.length = 0;
  heard.ready = Promise.resolve();
});

afterEach(() => {
  vi.useRealTimers();
});

describe('a repeating tone', () => {
  it('plays at once and every 5 s, and nothing after stop', async () => {
    const ringback = new RingbackTone();
    void ringback.start('');
    await outputReady();
    expect(heard.tones).toEqual([425]);
    await vi.advanceTimersByTimeAsync(10000);
    expect(heard.tones).toEqual([425, 425, 425]);
    ringback.stop();
    expect(heard.disconnected).toBe(1);
    await vi.advanceTimersByTimeAsync(20000);
    expect(heard.tones).toHaveLength(3);
  });

  it('lets its output rest at once when stopped, and only then', async () => {
    const ringer = new RingerTone();
    void ringer.start('', 100);
    await outputReady();
    await vi.advanceTimersByTimeAsync(6000);
    expect(heard.rests).toEqual([]);
    ringer.stop();
    expect(heard.rests).toEqual([0]);
  });

  it.each([
    ['while its output is being made ready', false],
    ['while it runs', true],
  ])('ignores a second start %s, so one stop ends it', async (_, running) => {
    let open = () => undefined as void;
    heard.ready = new Promise((resolve) => (open = resolve));
    const ringback = new RingbackTone();
    void ringback.start('');
    if (running) {
      open();
      await outputReady();
    }
    void ringback.start('other');
    open();
    await outputReady();
    expect(heard.tones).toEqual([425]);
    await vi.advanceTimersByTimeAsync(5000);
    expect(heard.tones).toEqual([425, 425]);
    ringback.stop();
    await vi.advanceTimersByTimeAsync(20000);
    expect(heard.tones).toEqual([425, 425]);
  });

  it('stopped before its output is ready, never sounds', async () => {
    let open = () => undefined as void;
    heard.ready = new Promise((resolve) => (open = resolve));
    const ringer = new RingerTone();
    void ringer.start('', 100);
    ringer.stop();
    heard.rests.length = 0;
    open();
    await vi.advanceTimersByTimeAsync(10000);
    expect(heard.tones).toEqual([]);
    // The output woke for the start that gave up: it rests again.
    expect(heard.rests).toEqual([0]);
  });

  it('restarted on another device before the first output is ready, sounds once, on the new device', async () => {
    let open = () => undefined as void;
    heard.ready = new Promise((resolve) => (open = resolve));
    const ringback = new RingbackTone();
    void ringback.start('old');
    ringback.stop();
    void ringback.start('new');
    heard.rests.length = 0;
    open();
    await outputReady();
    await vi.advanceTimersByTimeAsync(5000);
    expect(heard.devices).toEqual(['new', 'new']);
    expect(heard.rests).toEqual([]);
    ringback.stop();
  });

  it('starts afresh after a stop', async () => {
    const ringer = new RingerTone();
    void ringer.start('', 100);
    await outputReady();
    ringer.stop();
    void ringer.start('', 50);
    await outputReady();
    // Two chimes of a two-tone chord per ring.
    expect(heard.tones).toHaveLength(8);
    await vi.advanceTimersByTimeAsync(3000);
    expect(heard.tones).toHaveLength(12);
    ringer.stop();
  });
});
