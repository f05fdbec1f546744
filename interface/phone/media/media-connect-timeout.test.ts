import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { type ConnectingMedia, whenMediaNeverConnects } from './media-connect-timeout';

/** A peer connection whose connection state the test moves. */
class Media extends EventTarget {
  connectionState: RTCPeerConnectionState = 'new';
  listeners = 0;
  move(state: RTCPeerConnectionState): void {
    this.connectionState = state;
    this.dispatchEvent(new Event('connectionstatechange'));
  }
  override addEventListener(...args: Parameters<EventTarget['addEventListener']>): void {
    this.listeners += 1;
    super.addEventListener(...args);
  }
  override removeEventListener(...args: Parameters<EventTarget['removeEventListener']>): void {
    this.listeners -= 1;
    super.removeEventListener(...args);
  }
}

describe('whenMediaNeverConnects', () => {
  beforeEach(() => void vi.useFakeTimers());
  afterEach(() => void vi.useRealTimers());

  /** Watches for 1000 ms, moving the state through `states` at the given times; yields when it gave up (if it did). */
  function watch(states: [number, RTCPeerConnectionState][], start: RTCPeerConnectionState = 'new') {
    const media = new Media();
    media.connectionState = start;
    let gaveUpAt: number | undefined;
    const began = Date.now();
    whenMediaNeverConnects(media as unknown as ConnectingMedia, 1000, () => {
      expect(gaveUpAt).toBeUndefined();
      gaveUpAt = Date.now() - began;
    });
    for (const [at, state] of states) {
      vi.advanceTimersByTime(at - (Date.now() - began));
      media.move(state);
    }
    vi.advanceTimersByTime(10_000);
    return { gaveUpAt, media };
  }

  it.each([
    { case: 'never leaves new', states: [], gaveUpAt: 1000 },
    { case: 'checks for ever', states: [[100, 'connecting']], gaveUpAt: 1000 },
    { case: 'connects just in time', states: [[100, 'connecting'], [999, 'connected']], gaveUpAt: undefined },
    {
      case: 'connects, then is lost (the engine reports that)',
      states: [[500, 'connected'], [600, 'disconnected']],
      gaveUpAt: undefined,
    },
  ] as { case: string; states: [number, RTCPeerConnectionState][]; gaveUpAt?: number }[])(
    'media that $case',
    ({ states, gaveUpAt }) => {
      const watched = watch(states);
      expect(watched.gaveUpAt).toBe(gaveUpAt);
      expect(watched.media.listeners).toBe(0);
    },
  );

  it('does not watch media connected already, and a stopped watch never gives up', () => {
    expect(watch([], 'connected')).toMatchObject({ gaveUpAt: undefined, media: { listeners: 0 } });
    const media = new Media();
    const giveUp = vi.fn();
    const stop = whenMediaNeverConnects(media as unknown as ConnectingMedia, 1000, giveUp);
    vi.advanceTimersByTime(999);
    stop();
    vi.advanceTimersByTime(10_000);
    expect(giveUp).not.toHaveBeenCalled();
    expect(media.listeners).toBe(0);
  });
});
