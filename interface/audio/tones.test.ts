import { describe, expect, it } from 'vitest';
import { dtmfPair, playChord, ringbackPattern, ringBurst, ringerLevel } from './tones';

/** What a scheduled gain does over time: each step of its automation, in order. */
type Step = ['set' | 'ramp', number, number];

class FakeParam {
  readonly steps: Step[] = [];
  setValueAtTime(value: number, time: number) {
    this.steps.push(['set', value, time]);
  }
  linearRampToValueAtTime(value: number, time: number) {
    this.steps.push(['ramp', value, time]);
  }
}

class FakeGain {
  readonly gain = new FakeParam();
  target?: unknown;
  connect(target: unknown) {
    this.target = target;
  }
}

class FakeOscillator {
  readonly frequency = { value: 0 };
  target?: FakeGain;
  startAt?: number;
  stopAt?: number;
  connect(target: FakeGain) {
    this.target = target;
  }
  start(time: number) {
    this.startAt = time;
  }
  stop(time: number) {
    this.stopAt = time;
  }
}

/** An audio context that only records the graph it is asked to build, at a fixed current time. */
class FakeContext {
  readonly destination = { name: 'destination' };
  readonly oscillators: FakeOscillator[] = [];
  constructor(readonly currentTime = 0) {}
  createGain() {
    return new FakeGain();
  }
  createOscillator() {
    const oscillator = new FakeOscillator();
    this.oscillators.push(oscillator);
    return oscillator;
  }
  asContext() {
    return this as unknown as BaseAudioContext;
  }
}

const close = (steps: Step[]) => steps.map(([kind, value, time]) => [kind, +value.toFixed(6), +time.toFixed(6)]);

describe('playChord', () => {
  it('rises in 10 ms to its level, holds, and falls in the last 20 ms to silence', () => {
    const context = new FakeContext(2);
    const gain = playChord(context.asContext(), [697, 1209], 3, 0.12, 0.05) as unknown as FakeGain;
    expect(close(gain.gain.steps)).toEqual([
      ['set', 0, 3],
      ['ramp', 0.05, 3.01],
      ['set', 0.05, 3.1],
      ['ramp', 0, 3.12],
    ]);
    expect(gain.target).toBe(context.destination);
  });

  it('sounds every frequency through the one gain, from the start for the whole duration', () => {
    const context = new FakeContext();
    const gain = playChord(context.asContext(), [523.25, 659.25], 1.5, 0.4, 0.2) as unknown as FakeGain;
    expect(context.oscillators.map((o) => [o.frequency.value, o.startAt, o.stopAt, o.target === gain])).toEqual([
      [523.25, 1.5, 1.9, true],
      [659.25, 1.5, 1.9, true],
    ]);
  });
});

describe('the tones', () => {
  it('ring as two chimes of C5 and E5, 0.4 s each, the second 0.6 s after the first', () => {
    const context = new FakeContext(10);
    const gains = ringBurst(context.asContext(), 100) as unknown as FakeGain[];
    expect(gains).toHaveLength(2);
    expect(context.oscillators.map((o) => [o.frequency.value, o.startAt, +o.stopAt!.toFixed(6)])).toEqual([
      [523.25, 10, 10.4],
      [659.25, 10, 10.4],
      [523.25, 10.6, 11],
      [659.25, 10.6, 11],
    ]);
    expect(gains.map((gain) => gain.gain.steps[1][1])).toEqual([0.4, 0.4]);
  });

  it.each([
    [100, 0.4],
    [50, 0.1],
    [0, 0],
    [150, 0.4],
    [-20, 0],
  ])('ring at volume %d with gain %d (the square of the share, clamped)', (volume, level) => {
    expect(ringerLevel(volume)).toBeCloseTo(level, 9);
  });

  it('ring back with 425 Hz for 1 s at gain 0.06', () => {
    const context = new FakeContext(4);
    const [gain] = ringbackPattern(context.asContext()) as unknown as FakeGain[];
    expect(context.oscillators.map((o) => [o.frequency.value, o.startAt, o.stopAt])).toEqual([[425, 4, 5]]);
    expect(close(gain.gain.steps)).toEqual([
      ['set', 0, 4],
      ['ramp', 0.06, 4.01],
      ['set', 0.06, 4.98],
      ['ramp', 0, 5],
    ]);
  });

  it.each([
    ['1', [697, 1209]],
    ['5', [770, 1336]],
    ['9', [852, 1477]],
    ['*', [941, 1209]],
    ['0', [941, 1336]],
    ['#', [941, 1477]],
  ])('give key %s the DTMF pair %j', (key, pair) => {
    expect(dtmfPair(key)).toEqual(pair);
  });

  it.each(['', 'A', '12', '+', ' '])('give %j no DTMF pair', (key) => {
    expect(dtmfPair(key)).toBeUndefined();
  });
});
