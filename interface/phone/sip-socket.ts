import type { Socket } from 'jssip';

/** How the WebSocket closed. */
export interface SocketClose {
  code: number;
  reason: string;
}

/**
 * The SIP library's socket over the page's WebSocket (subprotocol `sip`). Every frame from the server passes through
 * {@link SipWebSocket.receive} before the library parses it. A close that `disconnect` did not ask for is always
 * reported as an error, however cleanly the server closed; the last one is kept for the error text.
 */
export class SipWebSocket implements Socket {
  onconnect: () => void = () => undefined;
  ondisconnect: (error: boolean, code?: number, reason?: string) => void = () => undefined;
  ondata: <T>(data: T) => void = () => undefined;
  /** The last close of the WebSocket, until the next connect. */
  lastClose?: SocketClose;

  private ws?: WebSocket;
  private viaTransport: string;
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
    const ws = new WebSocket(this.url, 'sip');
    ws.binaryType = 'arraybuffer';
    ws.onopen = () => this.onconnect();
    ws.onclose = (event) => {
      this.ws = undefined;
      this.lastClose = { code: event.code, reason: event.reason };
      this.ondisconnect(true, event.code, event.reason);
    };
    ws.onmessage = (event: MessageEvent) => this.receive(event.data as string | ArrayBuffer);
    this.ws = ws;
  }

  disconnect(): void {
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
    this.ondata(data);
  }
}
