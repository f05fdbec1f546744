// A WebSocket to the PBX opened while the sign-in and the configuration are still under way, so the phone's first
// REGISTER need not wait for a handshake.

/** An early socket nobody took is closed after this. */
const unusedLifeMs = 10_000;

let early: { url: string; ws: WebSocket; timer: ReturnType<typeof setTimeout> } | undefined;

/** Begins the SIP WebSocket handshake with `url` ahead of the phone's start; replaces an earlier one. */
export function openEarlySocket(url: string): void {
  dropEarlySocket();
  let ws: WebSocket;
  try {
    ws = new WebSocket(url, 'sip');
  } catch {
    return; // not a WebSocket address: the phone reports it when it starts
  }
  ws.binaryType = 'arraybuffer';
  const timer = setTimeout(dropEarlySocket, unusedLifeMs);
  early = { url, ws, timer };
}

/**
 * The early socket when it was opened to exactly `url` and is opening or open; it is handed over once. Any other
 * early socket is closed, so none is left behind.
 */
export function takeEarlySocket(url: string): WebSocket | undefined {
  const taken = early;
  if (!taken) return undefined;
  clearTimeout(taken.timer);
  early = undefined;
  const usable = taken.ws.readyState === WebSocket.CONNECTING || taken.ws.readyState === WebSocket.OPEN;
  if (taken.url === url && usable) return taken.ws;
  taken.ws.close();
  return undefined;
}

function dropEarlySocket(): void {
  if (!early) return;
  clearTimeout(early.timer);
  early.ws.close();
  early = undefined;
}
