import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { type EarlyMediaHost, EarlyMediaPoll, type EnergyProbe, streamEnergyProbe } from './early-media';
import { FakeSession } from '../fakes/fake-sip-agent';

type Reading = number | 'unreadable';

/** A call whose received energy at a given time (ms since its probe was made) comes from `energyAt`. */
class EarlyCall extends FakeSession {
  reads = 0;
  probes = 0;
  stopped = 0;
  /** No received audio: no probe can be made. */
  silentLine = false;
  /** The next read waits for this. */
  slowRead?: Promise<number>;

  constructor(public energyAt: (ms: number) => Reading) {
    super(false, '1002');
  }

  probe(): EnergyProbe | undefined {
    if (this.silentLine) return undefined;
    this.probes += 1;
    const began = Date.now();
    return {
      read: () => {
        this.reads += 1;
        const slow = this.slowRead;
        this.slowRead = undefined;
        if (slow) return slow;
        const energy = this.energyAt(Date.now() - began);
        return energy === 'unreadable' ? Promise.reject(new Error('closed')) : Promise.resolve(energy);
      },
      stop: () => void (this.stopped += 1),
    };
  }
}

/** A host with one talking call; records every ringback change with its time. */
function hostFor(call: EarlyCall | undefined) {
  const changes: [number, boolean][] = [];
  const began = Date.now();
  let ringback = false;
  let answered = false;
  const host: EarlyMediaHost = {
    talking: () => call,
    unanswered: () => !answered,
    ringback: () => ringback,
    setRingback: (on) => {
      ringback = on;
      changes.push([Date.now() - began, on]);
    },
    probe: (session) => (session as EarlyCall).probe(),
  };
  return { host, changes, answer: () => (answered = true) };
}

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe('EarlyMediaPoll', () => {
  it.each<[string, (ms: number) => Reading, [number, boolean][], number]>([
    ['a ringing tone from the start', (ms) => ms * 0.001, [[500, false]], 1],
    ['silence', () => 0, [[2500, true]], 20],
    ['a level just below the threshold', (ms) => (ms / 500) * 0.000009, [[2500, true]], 20],
    ['silence, then an announcement after 4 s', (ms) => (ms < 4000 ? 0 : ms * 0.001), [[2500, true], [4000, false]], 8],
    ['a measurement that cannot be read', () => 'unreadable', [], 20],
  ])('%s', async (_name, energyAt, changes, reads) => {
    const call = new EarlyCall(energyAt);
    const { host, changes: seen } = hostFor(call);
    new EarlyMediaPoll(host).start();
    await vi.advanceTimersByTimeAsync(10000);
    expect(seen).toEqual(changes);
    expect(call.reads).toBe(reads);
    expect(call.stopped).toBe(reads === 20 ? 0 : 1);
  });

  it('does nothing without a talking call', async () => {
    const { host, changes } = hostFor(undefined);
    new EarlyMediaPoll(host).start();
    await vi.advanceTimersByTimeAsync(5000);
    expect(changes).toEqual([]);
    expect(vi.getTimerCount()).toBe(0);
  });

  it('ends at the first tick when the call has no received audio', async () => {
    const call = new EarlyCall(() => 0);
    call.silentLine = true;
    const { host, changes } = hostFor(call);
    new EarlyMediaPoll(host).start();
    await vi.advanceTimersByTimeAsync(500);
    expect(vi.getTimerCount()).toBe(0);
    expect(changes).toEqual([]);
  });

  it('ends without a decision when the call is answered, also while a read is under way', async () => {
    const call = new EarlyCall(() => 0);
    const { host, changes, answer } = hostFor(call);
    let release!: (energy: number) => void;
    new EarlyMediaPoll(host).start();
    await vi.advanceTimersByTimeAsync(2000);
    call.slowRead = new Promise<number>((resolve) => (release = resolve));
    await vi.advanceTimersByTimeAsync(500); // the 2500 ms read waits
    answer();
    release(0);
    await vi.advanceTimersByTimeAsync(2000);
    expect(changes).toEqual([]);
    expect(vi.getTimerCount()).toBe(0);
    expect(call.stopped).toBe(1);
  });

  it('lets a stopped or replaced poll change nothing', async () => {
    const first = new EarlyCall(() => 0);
    const second = new EarlyCall((ms) => ms * 0.001);
    let talking: EarlyCall = first;
    const { host, changes } = hostFor(first);
    host.talking = () => talking;
    const poll = new EarlyMediaPoll(host);
    poll.start();
    await vi.advanceTimersByTimeAsync(2000);
    talking = second;
    poll.start(); // the consult leg's early media replaces the main call's poll
    await vi.advanceTimersByTimeAsync(3000);
    expect(changes).toEqual([[2500, false]]);
    expect([first.reads, first.stopped]).toEqual([4, 1]);
    poll.stop();
    expect(vi.getTimerCount()).toBe(0);
  });

  it('counts the silence from the start of the poll, not from the last sound', async () => {
    const call = new EarlyCall(() => 0);
    const { host, changes } = hostFor(call);
    const poll = new EarlyMediaPoll(host);
    host.setRingback(true); // a 180 came first
    poll.start();
    await vi.advanceTimersByTimeAsync(3000);
    expect(changes).toEqual([[0, true]]); // no second "on" while it is on already
  });
});

describe('streamEnergyProbe', () => {
  it('runs the meter only while a probe measures, resting it once the last probe stops', async () => {
    class MeterContext {
      static made: MeterContext[] = [];
      state: AudioContextState = 'running';
      readonly calls: string[] = [];
      readonly audioWorklet = { addModule: () => Promise.resolve() };
      constructor() {
        MeterContext.made.push(this);
      }
      resume = () => this.change('resume', 'running');
      suspend = () => this.change('suspend', 'suspended');
      createMediaStreamSource() {
        return { connect: vi.fn(), disconnect: vi.fn() };
      }
      private change(call: string, state: AudioContextState) {
        this.calls.push(call);
        this.state = state;
        return Promise.resolve();
      }
    }
    class Meter {
      readonly port = { postMessage: vi.fn(), close: vi.fn(), onmessage: null };
    }
    vi.stubGlobal('AudioContext', MeterContext);
    vi.stubGlobal('AudioWorkletNode', Meter);
    const call = () => {
      const session = new FakeSession(false, '1002');
      const stream = { getAudioTracks: () => [{}] } as unknown as MediaStream;
      session.remoteStream = () => stream;
      return session;
    };

    const first = streamEnergyProbe(call())!;
    const second = streamEnergyProbe(call())!;
    const [context] = MeterContext.made;
    first.stop();
    first.stop();
    expect(context!.state).toBe('running');
    second.stop();
    expect(context!.state).toBe('suspended');
    const third = streamEnergyProbe(call())!;
    expect(context!.state).toBe('running');
    third.stop();
    expect(MeterContext.made).toHaveLength(1);
    expect(context!.calls).toEqual(['resume', 'resume', 'suspend', 'resume', 'suspend']);
  });
});
