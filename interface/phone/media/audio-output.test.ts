import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

// The generation listener is installed when the module loads, so the media devices must exist before the import.
const mediaDevices = vi.hoisted(() => {
  const devices = new EventTarget();
  Object.defineProperty(navigator, 'mediaDevices', { value: devices, configurable: true });
  return devices;
});

const { CallAudioOutput, callVolumeGain, routeSink } = await import('./audio-output');

/** An audio context whose output device can be chosen; each switch takes a turn of the event loop. */
function sinkContext(absent: string[] = []) {
  const switched: string[] = [];
  const context = {
    setSinkId: vi.fn(async (id: string) => {
      await new Promise((resolve) => setTimeout(resolve, 1));
      if (absent.includes(id)) throw new DOMException('Requested device not found', 'NotFoundError');
      switched.push(id);
    }),
  };
  const tried = () => context.setSinkId.mock.calls.map(([id]) => id);
  return { context: context as unknown as AudioContext, switched, tried };
}

describe('routeSink', () => {
  it('applies a device once per device generation, and again by way of the default after a device change', async () => {
    const { context, tried } = sinkContext();
    await routeSink(context, 'A');
    await routeSink(context, 'A');
    expect(tried()).toEqual(['A']);
    mediaDevices.dispatchEvent(new Event('devicechange'));
    await routeSink(context, 'A');
    expect(tried()).toEqual(['A', '', 'A']);
    await routeSink(context, '');
    await routeSink(context, '');
    expect(tried()).toEqual(['A', '', 'A', '']);
  });

  it('runs quick changes one at a time and ends on the last', async () => {
    const { context, switched } = sinkContext();
    const steps = [routeSink(context, 'A'), routeSink(context, 'B'), routeSink(context, 'C')];
    await Promise.all(steps);
    expect(switched).toEqual(['A', 'B', 'C']);
  });

  it('falls back to the default when the device is absent, and tries it again at the next step', async () => {
    const absent = ['A'];
    const { context, switched } = sinkContext(absent);
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    await expect(routeSink(context, 'A')).resolves.toBeUndefined();
    expect(switched).toEqual(['']);
    absent.length = 0;
    await routeSink(context, 'A');
    expect(switched).toEqual(['', 'A']);
  });

  it('does nothing for a context that cannot choose its device', async () => {
    await expect(routeSink({} as AudioContext, 'A')).resolves.toBeUndefined();
  });
});

describe('callVolumeGain', () => {
  it.each([
    [100, 1],
    [300, 3],
    [0, 0],
    [-20, 0],
    [450, 3],
    [55, 0.55],
    [Number.NaN, 1],
    [Number.POSITIVE_INFINITY, 1],
    [null, 1],
    ['80', 1],
    [undefined, 1],
  ])('%s %% → %d', (percent, gain) => {
    expect(callVolumeGain(percent)).toBeCloseTo(gain);
  });
});

/** Just enough Web Audio to watch the graph being built. */
class FakeNode {
  readonly connections: unknown[] = [];
  connect<T>(target: T): T {
    this.connections.push(target);
    return target;
  }
  disconnect = vi.fn();
}

class FakeAudioContext {
  static made: FakeAudioContext[] = [];
  state = 'suspended';
  readonly sources: FakeNode[] = [];
  gain = Object.assign(new FakeNode(), { gain: { value: 1 } });
  limiter = Object.assign(new FakeNode(), {
    threshold: { value: 0 },
    knee: { value: 0 },
    ratio: { value: 0 },
    attack: { value: 0 },
    release: { value: 0 },
  });
  destination = new FakeNode();
  setSinkId = vi.fn((_id: string) => Promise.resolve());
  resume = vi.fn(() => {
    this.state = 'running';
    return Promise.resolve();
  });
  suspend = vi.fn(() => {
    this.state = 'suspended';
    return Promise.resolve();
  });
  constructor() {
    FakeAudioContext.made.push(this);
  }
  createGain() {
    return this.gain;
  }
  createDynamicsCompressor() {
    return this.limiter;
  }
  createMediaStreamSource() {
    const source = new FakeNode();
    this.sources.push(source);
    return source;
  }
}

function fakeStream(audioTracks: number) {
  const stream = new EventTarget() as EventTarget & { tracks: number; getAudioTracks(): unknown[] };
  stream.tracks = audioTracks;
  stream.getAudioTracks = () => Array.from({ length: stream.tracks });
  return stream;
}

describe('CallAudioOutput', () => {
  beforeEach(() => {
    FakeAudioContext.made = [];
    vi.stubGlobal('AudioContext', FakeAudioContext);
  });

  it('builds one graph: sources → gain → limiter → destination, with the limiter settings', () => {
    const output = new CallAudioOutput();
    output.setVolume(150);
    output.play('a', fakeStream(1) as unknown as MediaStream);
    output.play('b', fakeStream(1) as unknown as MediaStream);
    expect(FakeAudioContext.made).toHaveLength(1);
    const context = FakeAudioContext.made[0]!;
    expect(context.sources.map((source) => source.connections)).toEqual([[context.gain], [context.gain]]);
    expect(context.gain.connections).toEqual([context.limiter]);
    expect(context.limiter.connections).toEqual([context.destination]);
    expect(context.gain.gain.value).toBe(1.5);
    const { threshold, knee, ratio, attack, release } = context.limiter;
    expect([threshold, knee, ratio, attack, release].map((p) => p.value)).toEqual([-3, 0, 20, 0.003, 0.1]);
    expect(context.resume).toHaveBeenCalled();
  });

  it('plays the same stream once, replaces another stream under the same leg, and stops', () => {
    const output = new CallAudioOutput();
    const first = fakeStream(1) as unknown as MediaStream;
    output.play('a', first);
    output.play('a', first);
    const context = FakeAudioContext.made[0]!;
    expect(context.sources).toHaveLength(1);
    output.play('a', fakeStream(1) as unknown as MediaStream);
    expect(context.sources).toHaveLength(2);
    expect(context.sources[0]!.disconnect).toHaveBeenCalled();
    output.stop('a');
    expect(context.sources[1]!.disconnect).toHaveBeenCalled();
  });

  it('waits for an audio track, and rebuilds the source when a track is added', () => {
    const output = new CallAudioOutput();
    const stream = fakeStream(0);
    output.play('a', stream as unknown as MediaStream);
    expect(FakeAudioContext.made).toHaveLength(0);
    stream.tracks = 1;
    stream.dispatchEvent(new Event('addtrack'));
    const context = FakeAudioContext.made[0]!;
    expect(context.sources).toHaveLength(1);
    stream.dispatchEvent(new Event('addtrack'));
    expect(context.sources).toHaveLength(2);
    expect(context.sources[0]!.disconnect).toHaveBeenCalled();
  });

  it('changes volume at once and applies the chosen device when the context comes into being', async () => {
    const output = new CallAudioOutput();
    output.setSink('spk-1');
    output.setVolume(0);
    output.play('a', fakeStream(1) as unknown as MediaStream);
    const context = FakeAudioContext.made[0]!;
    expect(context.gain.gain.value).toBe(0);
    output.setVolume(300);
    expect(context.gain.gain.value).toBe(3);
    await vi.waitFor(() => expect(context.setSinkId).toHaveBeenCalledWith('spk-1'));
  });

  it('follows device changes only while something plays', async () => {
    const output = new CallAudioOutput();
    output.setSink('spk-1');
    output.play('a', fakeStream(1) as unknown as MediaStream);
    const context = FakeAudioContext.made[0]!;
    await vi.waitFor(() => expect(context.setSinkId).toHaveBeenCalledTimes(1));
    mediaDevices.dispatchEvent(new Event('devicechange'));
    await vi.waitFor(() => expect(context.setSinkId.mock.calls.map(([id]) => id)).toEqual(['spk-1', '', 'spk-1']));
    output.stop('a');
    mediaDevices.dispatchEvent(new Event('devicechange'));
    await new Promise((resolve) => setTimeout(resolve, 5));
    expect(context.setSinkId).toHaveBeenCalledTimes(3);
  });
});

describe('CallAudioOutput where a context cannot choose its device (the shell\'s engine)', () => {
  /** Its graph ends in a junction: to its destination, or to a stream that a hidden element plays on a device. */
  class ElementOutputContext extends FakeAudioContext {
    readonly toElement = Object.assign(new FakeNode(), { stream: new MediaStream() });
    readonly junction = Object.assign(new FakeNode(), { gain: { value: 1 } });
    private gains = 0;
    constructor() {
      super();
      Reflect.deleteProperty(this, 'setSinkId');
    }
    override createGain() {
      this.gains += 1;
      return this.gains === 1 ? this.gain : this.junction;
    }
    createMediaStreamDestination() {
      return this.toElement;
    }
  }
  /** Devices the hidden element was moved to; a device in `gone` cannot be used. */
  const moved: string[] = [];
  const gone = new Set<string>();

  beforeEach(() => {
    FakeAudioContext.made = [];
    moved.length = 0;
    gone.clear();
    vi.stubGlobal('AudioContext', ElementOutputContext);
    Object.defineProperty(HTMLMediaElement.prototype, 'setSinkId', {
      configurable: true,
      value: async (id: string) => {
        if (gone.has(id)) throw new DOMException('Requested device not found', 'NotFoundError');
        moved.push(id);
      },
    });
  });
  afterEach(() => {
    Reflect.deleteProperty(HTMLMediaElement.prototype, 'setSinkId');
    document.body.replaceChildren();
  });

  /** Where the output goes now, whether the context runs, and whether the element plays. */
  const holds = () => {
    const context = FakeAudioContext.made[0] as ElementOutputContext;
    const element = [...document.querySelectorAll('audio')].find((audio) => audio.hidden);
    const end = context.junction.connections.at(-1);
    return {
      endsAt: end === context.destination ? 'destination' : end === context.toElement ? 'element' : 'nowhere',
      state: context.state,
      elementPlays: element?.srcObject === context.toElement.stream,
    };
  };

  it('plays the default device through the context alone, and a chosen device through the element', async () => {
    const output = new CallAudioOutput();
    output.play('a', fakeStream(1) as unknown as MediaStream);
    await vi.waitFor(() => expect(holds()).toEqual({ endsAt: 'destination', state: 'running', elementPlays: false }));
    output.setSink('headset');
    await vi.waitFor(() => expect(holds()).toEqual({ endsAt: 'element', state: 'running', elementPlays: true }));
    expect(moved).toEqual(['', 'headset']);
    output.setSink('');
    await vi.waitFor(() => expect(holds()).toEqual({ endsAt: 'destination', state: 'running', elementPlays: false }));
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    gone.add('dock');
    output.setSink('dock');
    await vi.waitFor(() => expect(moved).toEqual(['', 'headset', '', '']));
    expect(holds()).toEqual({ endsAt: 'destination', state: 'running', elementPlays: false });
  });

  it('gives back its audio streams while no leg plays, and takes them again for the next call', async () => {
    const output = new CallAudioOutput();
    output.setSink('headset');
    output.play('a', fakeStream(1) as unknown as MediaStream);
    // Nothing sounds until the chosen device is in place: not a moment of the call on the default device.
    expect(holds().endsAt).toBe('nowhere');
    output.play('b', fakeStream(1) as unknown as MediaStream);
    await vi.waitFor(() => expect(holds()).toEqual({ endsAt: 'element', state: 'running', elementPlays: true }));
    output.stop('a');
    expect(holds()).toEqual({ endsAt: 'element', state: 'running', elementPlays: true });
    output.stop('b');
    expect(holds()).toEqual({ endsAt: 'element', state: 'suspended', elementPlays: false });
    output.stop('b');
    output.play('c', fakeStream(1) as unknown as MediaStream);
    await vi.waitFor(() => expect(holds()).toEqual({ endsAt: 'element', state: 'running', elementPlays: true }));
    expect(FakeAudioContext.made).toHaveLength(1);
  });
});
