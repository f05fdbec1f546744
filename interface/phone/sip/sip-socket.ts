import type { Socket } from 'jssip';
import { takeEarlySocket } from './early-socket';
import { logger } from '../shared/log';

/**
 * Frames above this are refused before the library's parser (which is slow on long header lists): a SIP message
 * from a real PBX never comes near it.
 */
export const maxFrameBytes = 64 * 1024;

/**
 * A WebSocket whose opening handshake has not completed by then is given up: a server that takes the connection and
 * never answers the upgrade would otherwise hold the attempt, and every later connect, for good.
 */
export const handshakeTimeoutMs = 5000;

/** URI schemes the library understands in a Request-URI; a request to any other is answered 416 here. */
const knownSchemes = /^[A-Z]+ sips?:/i;

/** How the WebSocket closed. */
export interface SocketClose {
  code: number;
  reason: string;
  /** The opening handshake did not complete within {@link handshakeTimeoutMs}. */
  timedOut?: boolean;
}

/** Size of a frame in bytes (a text frame as UTF-8), counting no further than just past the limit. */
function frameBytes(data: string | ArrayBuffer): number {
  if (typeof data !== 'string') return data.byteLength;
  // A character is at most three UTF-8 bytes: only a text near the limit needs counting.
  if (data.length > maxFrameBytes || data.length * 3 <= maxFrameBytes) return data.length;
  return new TextEncoder().encode(data).length;
}

/** The headers of a request that a response copies (RFC 3261 8.2.6.2), compact forms included. */
const copiedHeader = /^(via|v|from|f|call-id|i|cseq)\s*:/i;
const toHeader = /^(to|t)\s*:/i;

/** The header lines of a message given as text, without its first line. */
const headerLines = (message: string): string[] => message.split('\r\n\r\n', 1)[0]!.split('\r\n').slice(1);

/**
 * The header parameters of a To value: what follows its address. A `;tag=` inside the quoted name or the `<URI>` is
 * no tag of the header; an address without angle brackets carries the header's parameters itself.
 */
function headerParameters(value: string): string {
  const unquoted = value.replace(/"(?:[^"\\]|\\.)*"/g, '""');
  const open = unquoted.indexOf('<');
  if (open < 0) {
    const first = unquoted.indexOf(';');
    return first < 0 ? '' : unquoted.slice(first);
  }
  const close = unquoted.indexOf('>', open);
  return close < 0 ? '' : unquoted.slice(close + 1);
}

/** The To header among a request's header lines, and whether it has a tag (the request belongs to a dialog). */
function toHeaderOf(head: string[]): { line: string; tagged: boolean } | undefined {
  const line = head.find((candidate) => toHeader.test(candidate));
  if (line === undefined) return undefined;
  const value = line.slice(line.indexOf(':') + 1);
  return { line, tagged: /;\s*tag\s*=/i.test(headerParameters(value)) };
}

/** Whether a request given as text belongs to a dialog (its To header has a tag). */
export function hasToTag(request: string): boolean {
  return toHeaderOf(headerLines(request))?.tagged === true;
}

/** A stateless final response to a request given as text, or undefined when it has no To header. */
function replyTo(request: string, status: number, reason: string): string | undefined {
  const head = headerLines(request);
  const to = toHeaderOf(head);
  if (!to) return undefined;
  const tagged = to.tagged ? to.line : `${to.line};tag=${Math.random().toString(36).slice(2, 12)}`;
  const copied = head.filter((line) => copiedHeader.test(line));
  return [`SIP/2.0 ${status} ${reason}`, ...copied, tagged, 'Content-Length: 0', '', ''].join('\r\n');
}

/**
 * The SIP library's socket over the page's WebSocket (subprotocol `sip`). Every frame from the server passes through
 * {@link SipWebSocket.receive} before the library parses it: a frame above {@link maxFrameBytes} is refused, a
 * request to a URI scheme the library does not know is answered 416, and whatever the library throws on a frame is
 * caught and logged (each kind once per socket), so no frame from the server can end in an uncaught error. A close
 * that `disconnect` did not ask for is always reported as an error, however cleanly the server closed; the last one
 * is kept for the error text. A handshake that does not complete within {@link handshakeTimeoutMs} counts as such a
 * close, so the library's reconnection takes it like any other.
 */
export class SipWebSocket implements Socket {
  onconnect: () => void = () => undefined;
  ondisconnect: (error: boolean, code?: number, reason?: string) => void = () => undefined;
  ondata: <T>(data: T) => void = () => undefined;
  /** The last close of the WebSocket, until the next connect. */
  lastClose?: SocketClose;

  private ws?: WebSocket;
  private handshakeTimer?: ReturnType<typeof setTimeout>;
  private viaTransport: string;
  private readonly logged = new Set<string>();
  readonly sip_uri: string;

  /** Throws when the text is not a ws: or wss: URL. */
  constructor(readonly url: string) {
    let parsed: URL;
    try {
      parsed = new URL(url);
    } catch {
      throw new TypeError(`Invalid argument: ${url}`);
    }
    if (parsed.protocol !== 'ws:' && parsed.protocol !== 'wss:') throw new TypeError(`Invalid argument: ${url}`);
    this.viaTransport = parsed.protocol === 'wss:' ? 'WSS' : 'WS';
    this.sip_uri = `sip:${parsed.host};transport=ws`;
  }

  get via_transport(): string {
    return this.viaTransport;
  }

  set via_transport(value: string) {
    this.viaTransport = value.toUpperCase();
  }

  connect(): void {
    if (this.isConnected() || this.isConnecting()) return;
    this.disconnect();
    this.lastClose = undefined;
    const early = takeEarlySocket(this.url);
    const ws = early ?? new WebSocket(this.url, 'sip');
    ws.binaryType = 'arraybuffer';
    ws.onopen = () => {
      this.stopHandshakeTimer();
      this.onconnect();
    };
    // A socket opened early may be open already: the library hears of it as it would of its own.
    if (early?.readyState === WebSocket.OPEN) setTimeout(() => this.ws === ws && ws.onopen?.(new Event('open')), 0);
    ws.onclose = (event) => this.closed({ code: event.code, reason: event.reason });
    ws.onmessage = (event: MessageEvent) => this.receive(event.data as string | ArrayBuffer);
    this.ws = ws;
    this.handshakeTimer = setTimeout(() => {
      this.handshakeTimer = undefined;
      if (this.ws !== ws || !this.isConnecting()) return;
      logger.warn(`WebSocket handshake with ${this.url} not completed within ${handshakeTimeoutMs / 1000} s`);
      this.disconnect();
      this.closed({ code: 1006, reason: '', timedOut: true });
    }, handshakeTimeoutMs);
  }

  disconnect(): void {
    this.stopHandshakeTimer();
    const ws = this.ws;
    if (!ws) return;
    this.ws = undefined;
    ws.onopen = ws.onclose = ws.onmessage = null;
    ws.close();
  }

  send(message: string | ArrayBufferLike | Blob | ArrayBufferView): boolean {
    if (!this.isConnected()) return false;
    this.ws!.send(message);
    return true;
  }

  isConnected(): boolean {
    return this.ws?.readyState === WebSocket.OPEN;
  }

  isConnecting(): boolean {
    return this.ws?.readyState === WebSocket.CONNECTING;
  }

  /** One frame from the server, on its way to the library's parser. */
  protected receive(data: string | ArrayBuffer): void {
    const size = frameBytes(data);
    if (size > maxFrameBytes) {
      this.logOnce('oversized', `refused a frame of ${size} bytes from ${this.url} (limit ${maxFrameBytes})`);
      return;
    }
    const text = typeof data === 'string' ? data : new TextDecoder().decode(data);
    if (/^[A-Z]+ [a-z][a-z0-9+.-]*:/i.test(text) && !knownSchemes.test(text) && !text.startsWith('ACK ')) {
      this.logOnce('scheme', `answered 416 to a request for an unknown URI scheme: ${text.split('\r\n', 1)[0]}`);
      this.answer(text, 416, 'Unsupported URI Scheme');
      return;
    }
    if (text.startsWith('NOTIFY ') && !hasToTag(text)) {
      // Every subscription of ours is a dialog: a NOTIFY outside one belongs to none (the library would accept it).
      this.logOnce('notify', `answered 481 to a NOTIFY outside any subscription: ${text.split('\r\n', 1)[0]}`);
      this.answer(text, 481, 'Subscription Does Not Exist');
      return;
    }
    try {
      this.ondata(data);
    } catch (failure) {
      const firstLine = text.split('\r\n', 1)[0];
      this.logOnce('library', `dropped a message the SIP library could not handle: ${firstLine}`, failure);
    }
  }

  /** A stateless final answer to a request the library must not see. */
  private answer(request: string, status: number, reason: string): void {
    const reply = replyTo(request, status, reason);
    if (reply) this.send(reply);
  }

  private closed(close: SocketClose): void {
    this.stopHandshakeTimer();
    this.ws = undefined;
    this.lastClose = close;
    this.ondisconnect(true, close.code, close.reason);
  }

  private stopHandshakeTimer(): void {
    clearTimeout(this.handshakeTimer);
    this.handshakeTimer = undefined;
  }

  /** Logs the first event of a kind on this socket; a server that repeats it fills no log. */
  private logOnce(kind: string, ...parts: unknown[]): void {
    if (this.logged.has(kind)) return;
    this.logged.add(kind);
    logger.warn(...parts);
  }
}
