// The peer connection of a session, watched on the adapter's behalf: ICE gathering cut at the phone's time-out, and a
// call ended when its media fails or never connects. The session and its peer connection are stand-ins that the test
// moves through the events the library and the web engine send.
import { EventEmitter } from 'events';
import type { RTCSession } from 'jssip/lib/RTCSession';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { mediaConnectTimeoutMs } from '../media/media-connect-timeout';
import { limitGathering, whenMediaFails } from './peer-connection';

/** A peer connection whose gathering and connection state the test moves. */
class PeerConnection extends EventTarget {
  iceGatheringState: RTCIceGatheringState = 'new';
  connectionState: RTCPeerConnectionState = 'new';
  gather(state: RTCIceGatheringState): void {
    this.iceGatheringState = state;
    this.dispatchEvent(new Event('icegatheringstatechange'));
  }
  connect(state: RTCPeerConnectionState): void {
    this.connectionState = state;
    this.dispatchEvent(new Event('connectionstatechange'));
  }
}

/** A library session with its peer connection made now, or (`later`) once the test emits `peerconnection`. */
function session(later = false) {
  const pc = new PeerConnection();
  const raw = Object.assign(new EventEmitter(), { connection: later ? undefined : pc });
  return { raw, session: raw as unknown as RTCSession, pc };
}

beforeEach(() => void vi.useFakeTimers());
afterEach(() => void vi.useRealTimers());

describe('limitGathering', () => {
  it('lets the offer go with the candidates found once the time-out from the start of gathering is up', () => {
    const { raw, session: s, pc } = session();
    limitGathering(s, () => 2000);
    const ready = vi.fn();
    pc.gather('gathering');
    vi.advanceTimersByTime(1500);
    raw.emit('icecandidate', { ready });
    raw.emit('icecandidate', { ready });
    vi.advanceTimersByTime(499);
    expect(ready).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(ready).toHaveBeenCalledTimes(1);
  });

  it.each<[string, (raw: EventEmitter, pc: PeerConnection) => void]>([
    ['gathering completes', (_raw, pc) => pc.gather('complete')],
    ['the local description goes out', (raw) => raw.emit('sdp', { originator: 'local' })],
  ])('leaves the wait to the library when %s first', (_, end) => {
    const { raw, session: s, pc } = session();
    limitGathering(s, () => 2000);
    const ready = vi.fn();
    pc.gather('gathering');
    raw.emit('icecandidate', { ready });
    end(raw, pc);
    vi.advanceTimersByTime(5000);
    expect(ready).not.toHaveBeenCalled();
  });

  it('reads the time-out when gathering is under way, on the peer connection the library makes later', () => {
    const { raw, session: s, pc } = session(true);
    let timeoutMs = 2000;
    limitGathering(s, () => timeoutMs);
    raw.emit('peerconnection', { peerconnection: pc });
    timeoutMs = 300;
    const ready = vi.fn();
    pc.gather('gathering');
    raw.emit('icecandidate', { ready });
    vi.advanceTimersByTime(300);
    expect(ready).toHaveBeenCalledTimes(1);
  });
});

describe('whenMediaFails', () => {
  it('says so at once when the connection fails for good; a passing disconnection is no failure', () => {
    const { session: s, pc } = session();
    const fail = vi.fn();
    whenMediaFails(s, fail);
    pc.connect('disconnected');
    pc.connect('connected');
    expect(fail).not.toHaveBeenCalled();
    pc.connect('failed');
    expect(fail).toHaveBeenCalledWith('the media of a call failed');
  });

  it('says so when an answered call has not connected in time, and not for one that ended or connected first', () => {
    const cases = [session(), session(), session()];
    const fails = cases.map(({ session: s }) => {
      const fail = vi.fn();
      whenMediaFails(s, fail);
      return fail;
    });
    for (const { raw } of cases) raw.emit('accepted');
    cases[1]!.raw.emit('ended');
    cases[2]!.pc.connect('connected');
    vi.advanceTimersByTime(mediaConnectTimeoutMs);
    expect(fails.map((fail) => fail.mock.calls)).toEqual([
      [[`the media of a call did not connect within ${mediaConnectTimeoutMs / 1000} s`]],
      [],
      [],
    ]);
  });
});
