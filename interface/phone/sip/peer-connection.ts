import type { RTCSession } from 'jssip/lib/RTCSession';
import { mediaConnectTimeoutMs, whenMediaNeverConnects } from '../media/media-connect-timeout';

/** Calls `use` with the session's peer connection: now when it exists, else once the library makes it. */
export function withPeerConnection(raw: RTCSession, use: (pc: RTCPeerConnection) => void): void {
  if (raw.connection) use(raw.connection as RTCPeerConnection);
  else raw.once('peerconnection', ({ peerconnection }) => use(peerconnection as RTCPeerConnection));
}

/**
 * Ends ICE gathering at the phone's time-out (read when gathering is under way): the offer or answer goes out with
 * the candidates found so far.
 */
export function limitGathering(raw: RTCSession, timeoutMs: () => number): void {
  let gatheringSince = 0;
  let timer: ReturnType<typeof setTimeout> | undefined;
  withPeerConnection(raw, (pc) => {
    pc.addEventListener('icegatheringstatechange', () => {
      if (pc.iceGatheringState === 'gathering') gatheringSince = Date.now();
      if (pc.iceGatheringState === 'complete') clearTimeout(timer);
    });
  });
  raw.on('icecandidate', ({ ready }) => {
    if (timer !== undefined) return;
    const left = timeoutMs() - (Date.now() - (gatheringSince || Date.now()));
    timer = setTimeout(() => {
      timer = undefined;
      ready();
    }, Math.max(0, left));
  });
  raw.on('sdp', ({ originator }) => {
    if (originator === 'local') {
      clearTimeout(timer);
      timer = undefined;
    }
  });
}

/**
 * Calls `fail` for a call whose media cannot connect, or lost it for good (ICE or DTLS `failed`; `disconnected` may
 * pass): it carries no sound whatever the signalling says. So it does for an answered call whose media has not
 * connected within {@link mediaConnectTimeoutMs}, which the web engine may never report as failed.
 */
export function whenMediaFails(raw: RTCSession, fail: (what: string) => void): void {
  withPeerConnection(raw, (pc) => {
    pc.addEventListener('connectionstatechange', () => {
      if (pc.connectionState === 'failed') fail('the media of a call failed');
    });
  });
  raw.on('accepted', () =>
    withPeerConnection(raw, (pc) => {
      const stop = whenMediaNeverConnects(pc, mediaConnectTimeoutMs, () =>
        fail(`the media of a call did not connect within ${mediaConnectTimeoutMs / 1000} s`),
      );
      raw.on('ended', stop);
      raw.on('failed', stop);
    }),
  );
}
