import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { EarlyMediaPoll, type EarlyMediaHost, receivedAudioEnergy } from './early-media';
import { FakeSession } from './fake-sip-agent';

/** A call whose received energy at a given time (ms since the poll began) comes from `energyAt`. */
class EarlyCall extends FakeSession {
  reads = 0;
  pc?: { getStats(): Promise<Map<string, object>> };

  constructor(energyAt: (ms: number) => number | 'unreadable' | 'none') {
    super(false, '1002');
    const began = Date.now();
    this.pc = {
      getStats: () => {
        this.reads += 1;
        const energy = energyAt(Date.now() - began);
        if (energy === 'unreadable') return Promise.reject(new Error('closed'));
        const entries = new Map<string, object>([['t', { type: 'transport' }]]);
        if (energy !== 'none') entries.set('in', { type: 'inbound-rtp', kind: 'audio', totalAudioEnergy: energy });
        return Promise.resolve(entries);
      },
    };
  }

  override peerConnection(): RTCPeerConnection | undefined {
    return this.pc as unknown as RTCPeerConnection | undefined;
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
  it.each<[string, (ms: number) => number | 'unreadable' | 'none', [number, boolean][], number]>([
    ['a ringing tone from the start', (ms) => ms * 0.001, [[500, false]], 1],
    ['silence', () => 0, [[2500, true]], 20],
    ['a level just below the threshold', (ms) => (ms / 500) * 0.000009, [[2500, true]], 20],
    ['silence, then an announcement after 4 s', (ms) => (ms < 4000 ? 0 : ms * 0.001), [[2500, true], [4000, false]], 8],
    ['no inbound audio entry', () => 'none', [[2500, true]], 20],
    ['statistics that cannot be read', () => 'unreadable', [], 20],
  ])('%s', async (_name, energyAt, changes, reads) => {
    const call = new EarlyCall(energyAt);
    const { host, changes: seen } = hostFor(call);
    new EarlyMediaPoll(host).start();
    await vi.advanceTimersByTimeAsync(10000);
    expect(seen).toEqual(changes);
    expect(call.reads).toBe(reads);
  });

  it('does nothing without a talking call', async () => {
    const { host, changes } = hostFor(undefined);
    new EarlyMediaPoll(host).start();
    await vi.advanceTimersByTimeAsync(5000);
    expect(changes).toEqual([]);
    expect(vi.getTimerCount()).toBe(0);
  });

  it('ends at the first tick when the call has no peer connection', async () => {
    const call = new EarlyCall(() => 0);
    call.pc = undefined;
    const { host, changes } = hostFor(call);
    new EarlyMediaPoll(host).start();
    await vi.advanceTimersByTimeAsync(500);
    expect(vi.getTimerCount()).toBe(0);
    expect(changes).toEqual([]);
  });

  it('ends without a decision when the call is answered, also while a read is under way', async () => {
    const call = new EarlyCall(() => 0);
    const { host, changes, answer } = hostFor(call);
    let release!: () => void;
    const slow = new Promise<void>((resolve) => (release = resolve));
    const read = call.pc!.getStats.bind(call.pc);
    new EarlyMediaPoll(host).start();
    await vi.advanceTimersByTimeAsync(2000);
    call.pc!.getStats = () => slow.then(read);
    await vi.advanceTimersByTimeAsync(500); // the 2500 ms read waits
    answer();
    release();
    await vi.advanceTimersByTimeAsync(2000);
    expect(changes).toEqual([]);
    expect(vi.getTimerCount()).toBe(0);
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
    expect(first.reads).toBe(4);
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

describe('receivedAudioEnergy', () => {
  it('takes the last inbound audio entry that has the energy, else keeps the last value', async () => {
    const stats = (entries: object[]) =>
      ({ getStats: () => Promise.resolve(new Map(entries.map((e, i) => [String(i), e]))) }) as unknown as RTCPeerConnection;
    expect(
      await receivedAudioEnergy(
        stats([
          { type: 'inbound-rtp', kind: 'audio', totalAudioEnergy: 0.5 },
          { type: 'inbound-rtp', kind: 'video', totalAudioEnergy: 9 },
          { type: 'outbound-rtp', kind: 'audio', totalAudioEnergy: 9 },
          { type: 'inbound-rtp', kind: 'audio', totalAudioEnergy: 0.7 },
          { type: 'inbound-rtp', kind: 'audio' },
        ]),
        0.1,
      ),
    ).toBe(0.7);
    expect(await receivedAudioEnergy(stats([{ type: 'inbound-rtp', kind: 'audio' }]), 0.1)).toBe(0.1);
  });
});
