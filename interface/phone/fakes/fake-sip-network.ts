// An in-memory SIP network for the adapter's tests: a WebSocket stand-in that the real library talks through, a wire
// between the phone and one far-end user agent, a scripted registrar and presence server, and just enough WebRTC for
// the library to make and answer offers in Node.

/** One SIP message as text, with its first line and headers read. */
export class SipText {
  readonly firstLine: string;
  readonly headers: [string, string][];
  readonly body: string;

  constructor(readonly text: string) {
    const [head, ...rest] = text.split('\r\n\r\n');
    const lines = head!.split('\r\n');
    this.firstLine = lines[0]!;
    this.headers = lines.slice(1).map((line) => {
      const at = line.indexOf(':');
      return [line.slice(0, at).trim(), line.slice(at + 1).trim()];
    });
    this.body = rest.join('\r\n\r\n');
  }

  get isRequest(): boolean {
    return !this.firstLine.startsWith('SIP/2.0');
  }

  get method(): string {
    return this.isRequest ? this.firstLine.split(' ')[0]! : this.header('CSeq')!.split(' ')[1]!;
  }

  get status(): number {
    return Number(this.firstLine.split(' ')[1]);
  }

  header(name: string): string | undefined {
    const short: Record<string, string> = { v: 'via', f: 'from', t: 'to', i: 'call-id', m: 'contact' };
    const wanted = name.toLowerCase();
    return this.headers.find(([key]) => (short[key.toLowerCase()] ?? key.toLowerCase()) === wanted)?.[1];
  }

  /** A response to this request, with the given status, extra headers and body; a To tag is added when missing. */
  reply(status: number, extra: string[] = [], body = '', toTag = 'srv'): string {
    const to = this.header('To')!;
    const lines = [
      `SIP/2.0 ${status} Scripted`,
      ...this.headers.filter(([key]) => /^(via|v)$/i.test(key)).map(([, value]) => `Via: ${value}`),
      `From: ${this.header('From')}`,
      `To: ${/;tag=/.test(to) ? to : `${to};tag=${toTag}`}`,
      `Call-ID: ${this.header('Call-ID')}`,
      `CSeq: ${this.header('CSeq')}`,
      ...extra,
      `Content-Length: ${new TextEncoder().encode(body).length}`,
    ];
    return `${lines.join('\r\n')}\r\n\r\n${body}`;
  }
}

type Handler = (message: SipText, from: FakeWebSocket) => boolean;

/** The network every {@link FakeWebSocket} joins. */
export class SipNetwork {
  readonly sockets: FakeWebSocket[] = [];
  /** Every message sent, in order, with the sending socket's index. */
  readonly log: { from: number; message: SipText }[] = [];
  /** Answers messages meant for a server (REGISTER, SUBSCRIBE, ...); false passes the message on. */
  server: Handler = () => false;
  /** New sockets fail to open while set. */
  refuseConnections = false;
  /** How many sockets were opened, refused ones included. */
  connectAttempts = 0;
  /** New sockets made while set never finish their handshake (a server that takes the connection and is silent). */
  stallHandshakes = false;

  send(from: FakeWebSocket, text: string): void {
    if (text.trim() === '') return; // keep-alive
    const message = new SipText(text);
    this.log.push({ from: this.sockets.indexOf(from), message });
    if (this.server(message, from)) return;
    for (const socket of this.sockets) if (socket !== from) socket.deliver(text);
  }

  /** Requests sent so far with this method. */
  requests(method: string): SipText[] {
    return this.log.filter(({ message }) => message.isRequest && message.method === method).map((e) => e.message);
  }
}

/** The page's WebSocket, connected to a {@link SipNetwork} instead of a server. */
export class FakeWebSocket {
  static readonly CONNECTING = 0;
  static readonly OPEN = 1;
  static readonly CLOSED = 3;
  static network = new SipNetwork();
  readonly CONNECTING = 0;
  readonly OPEN = 1;
  readyState = FakeWebSocket.CONNECTING;
  binaryType = 'blob';
  onopen: ((event: unknown) => void) | null = null;
  onclose: ((event: { code: number; reason: string; wasClean: boolean }) => void) | null = null;
  onmessage: ((event: { data: string }) => void) | null = null;
  onerror: ((event: unknown) => void) | null = null;
  private readonly network = FakeWebSocket.network;

  constructor(readonly url: string) {
    this.network.connectAttempts += 1;
    this.network.sockets.push(this);
    if (this.network.stallHandshakes) return;
    setTimeout(() => {
      if (this.readyState !== FakeWebSocket.CONNECTING) return;
      if (this.network.refuseConnections) this.drop(1006);
      else {
        this.readyState = FakeWebSocket.OPEN;
        this.onopen?.({});
      }
    }, 1);
  }

  send(text: string): void {
    if (this.readyState !== FakeWebSocket.OPEN) throw new Error('not open');
    this.network.send(this, text);
  }

  close(): void {
    this.leave();
  }

  deliver(text: string): void {
    if (this.readyState === FakeWebSocket.OPEN) setTimeout(() => this.onmessage?.({ data: text }), 0);
  }

  /** The server ends the connection. */
  drop(code = 1006): void {
    this.leave();
    this.onclose?.({ code, reason: '', wasClean: false });
  }

  private leave(): void {
    this.readyState = FakeWebSocket.CLOSED;
    const at = this.network.sockets.indexOf(this);
    if (at >= 0) this.network.sockets.splice(at, 1);
  }
}

// WebRTC, just enough for offers and answers: SDP with one audio line whose direction follows the hold state.

const sdpFor = (direction: string) =>
  [
    'v=0',
    'o=- 1 1 IN IP4 127.0.0.1',
    's=-',
    't=0 0',
    'm=audio 9 UDP/TLS/RTP/SAVPF 111',
    'c=IN IP4 127.0.0.1',
    'a=rtpmap:111 opus/48000/2',
    `a=${direction}`,
    '',
  ].join('\r\n');

const answerDirection: Record<string, string> = { sendonly: 'recvonly', recvonly: 'sendonly', inactive: 'inactive' };

class FakeTrack {
  readonly id = `t${Math.random()}`;
  readonly kind = 'audio';
  enabled = true;
  readyState: 'live' | 'ended' = 'live';
  stop(): void {
    this.readyState = 'ended';
  }
}

class FakeMediaStream {
  private readonly tracks: FakeTrack[];
  constructor(tracks: FakeTrack[] = []) {
    this.tracks = [...tracks];
  }
  getTracks = () => this.tracks;
  getAudioTracks = () => this.tracks;
  getVideoTracks = () => [];
  getTrackById = (id: string) => this.tracks.find((track) => track.id === id) ?? null;
  addTrack = (track: FakeTrack) => void this.tracks.push(track);
  removeTrack = (track: FakeTrack) => void this.tracks.splice(this.tracks.indexOf(track), 1);
}

class FakePeerConnection extends EventTarget {
  static made: FakePeerConnection[] = [];
  /** Whether peer connections made from now on connect once they have both descriptions, as on a loopback. */
  static connects = true;
  iceGatheringState = 'new';
  iceConnectionState = 'new';
  connectionState = 'new';
  signalingState = 'stable';
  localDescription: { type: string; sdp: string } | null = null;
  remoteDescription: { type: string; sdp: string } | null = null;
  private readonly connects = FakePeerConnection.connects;
  private readonly senders: { track: FakeTrack }[] = [];
  private readonly receivers = [{ track: new FakeTrack() }];

  constructor(readonly configuration: RTCConfiguration) {
    super();
    FakePeerConnection.made.push(this);
  }

  getConfiguration = () => this.configuration;
  addTrack = (track: FakeTrack) => this.senders.push({ track });
  getSenders = () => this.senders;
  getReceivers = () => this.receivers;
  close = () => (this.signalingState = 'closed');
  createOffer = async () => ({ type: 'offer', sdp: sdpFor('sendrecv') });
  createAnswer = async () => {
    const offered = /a=(sendonly|recvonly|inactive)/.exec(this.remoteDescription?.sdp ?? '')?.[1];
    return { type: 'answer', sdp: sdpFor(offered ? answerDirection[offered]! : 'sendrecv') };
  };

  async setLocalDescription(description: { type: string; sdp: string }): Promise<void> {
    this.localDescription = description;
    this.signalingState = description.type === 'offer' ? 'have-local-offer' : 'stable';
    this.iceGatheringState = 'complete';
    this.connectWhenReady();
  }

  async setRemoteDescription(description: { type: string; sdp: string }): Promise<void> {
    if (!description.sdp.startsWith('v=0')) throw new Error('Failed to parse SessionDescription.');
    this.remoteDescription = description;
    this.signalingState = description.type === 'offer' ? 'have-remote-offer' : 'stable';
    this.dispatchEvent(new Event('track'));
    this.connectWhenReady();
  }

  private connectWhenReady(): void {
    if (!this.connects || this.connectionState !== 'new' || !this.localDescription || !this.remoteDescription) return;
    this.connectionState = 'connected';
    this.dispatchEvent(new Event('connectionstatechange'));
  }
}

/** Installs the fakes as the page's WebSocket and WebRTC; yields the network. */
export function installFakeNetwork(): SipNetwork {
  const network = new SipNetwork();
  FakeWebSocket.network = network;
  FakePeerConnection.made = [];
  FakePeerConnection.connects = true;
  const scope = globalThis as Record<string, unknown>;
  scope.window = globalThis;
  scope.WebSocket = FakeWebSocket;
  scope.RTCPeerConnection = FakePeerConnection;
  scope.RTCSessionDescription = class {
    constructor(init: { type: string; sdp: string }) {
      Object.assign(this, init);
    }
  };
  scope.MediaStream = FakeMediaStream;
  Object.defineProperty(globalThis, 'navigator', {
    configurable: true,
    value: { userAgent: 'node', mediaDevices: { getUserMedia: async () => new FakeMediaStream([new FakeTrack()]) } },
  });
  return network;
}

/**
 * Whether peer connections made from now on connect by themselves (the default); one that does not stays `new`, as
 * with a far end that offers no ICE candidate.
 */
export function setMediaConnects(connects: boolean): void {
  FakePeerConnection.connects = connects;
}

/** The peer connections made since the network was installed. */
export const peerConnections = (): FakePeerConnection[] => FakePeerConnection.made;
