/**
 * An answered call's media that has not connected this long after the answer is taken as failed. The web engine
 * gives up on its own when the far end's candidates never answer a check (about 15 s), so its own `failed` comes
 * first there; this bound catches what it never reports: a far end that offered no candidate at all leaves the
 * peer connection `new` or `checking` for good. Five seconds more leave a slow relay or DTLS set-up its time.
 */
export const mediaConnectTimeoutMs = 20_000;

/** What the watch reads of a peer connection. */
export type ConnectingMedia = Pick<RTCPeerConnection, 'connectionState' | 'addEventListener' | 'removeEventListener'>;

/**
 * Calls `giveUp` once if `media` has not reached `connected` within `timeoutMs` from now; once connected it is no
 * longer watched (a later loss is the engine's to report). Yields a function that ends the watch, for a call that
 * ends first.
 */
export function whenMediaNeverConnects(media: ConnectingMedia, timeoutMs: number, giveUp: () => void): () => void {
  if (media.connectionState === 'connected') return () => undefined;
  const changed = () => {
    if (media.connectionState === 'connected') stop();
  };
  const timer = setTimeout(() => {
    stop();
    giveUp();
  }, timeoutMs);
  const stop = () => {
    clearTimeout(timer);
    media.removeEventListener('connectionstatechange', changed);
  };
  media.addEventListener('connectionstatechange', changed);
  return stop;
}
