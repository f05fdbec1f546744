// A scripted SIP-over-WebSocket server in front of the test PBX, for tests of a broken or hostile PBX: each frame
// from the phone goes to the test's script first, which may answer it in any broken way; what the script leaves
// alone passes on to Kamailio unchanged, so a normal call still works through it. It can also push frames of its own
// to the phone, and it notes every frame both ways with its time.
import { WebSocket, WebSocketServer } from 'ws';

/** One SIP message as text, with what the scripts need of it. */
export class Sip {
  constructor(text) {
    this.text = text;
    const [head] = text.split('\r\n\r\n', 1);
    this.lines = head.split('\r\n');
    this.firstLine = this.lines[0];
  }

  get isRequest() {
    return !this.firstLine.startsWith('SIP/2.0 ');
  }

  /** The request's method, or a response's status code. */
  get method() {
    return this.isRequest ? this.firstLine.split(' ')[0] : undefined;
  }

  get status() {
    return this.isRequest ? undefined : Number(this.firstLine.split(' ')[1]);
  }

  /** The URI inside the angle brackets of a header such as Contact. */
  uriOf(name) {
    return /<([^>]*)>/.exec(this.header(name) ?? '')?.[1];
  }

  get requestUri() {
    return this.isRequest ? this.firstLine.split(' ')[1] : undefined;
  }

  /** First value of a header (long or compact name), or undefined. */
  header(name) {
    const long = name.toLowerCase();
    const names = [long, { via: 'v', from: 'f', to: 't', 'call-id': 'i', contact: 'm', 'content-type': 'c' }[long]];
    const line = this.lines.slice(1).find((l) => names.includes(l.slice(0, l.indexOf(':')).trim().toLowerCase()));
    return line?.slice(line.indexOf(':') + 1).trim();
  }

  /** A response to this request: Via, From, Call-ID and CSeq copied, To with a tag, then `headers` and `body`. */
  reply(status, reason, headers = [], body = '', toTag = `scripted${Math.floor(Math.random() * 1e9)}`) {
    const via = this.lines.filter((l) => /^(via|v)\s*:/i.test(l));
    const to = this.header('to');
    const lines = [
      `SIP/2.0 ${status} ${reason}`,
      ...via,
      `From: ${this.header('from')}`,
      `To: ${/;\s*tag=/i.test(to) ? to : `${to};tag=${toTag}`}`,
      `Call-ID: ${this.header('call-id')}`,
      `CSeq: ${this.header('cseq')}`,
      ...headers,
      `Content-Length: ${Buffer.byteLength(body)}`,
    ];
    return `${lines.join('\r\n')}\r\n\r\n${body}`;
  }
}

/**
 * An INVITE from a scripted caller outside the PBX to the phone's Contact `to`, with `body` as its SDP offer (none
 * when empty).
 */
export function scriptedInvite(to, { domain, callId, body = '', from = '9500', tag = 'in1' }) {
  const lines = [
    `INVITE ${to} SIP/2.0`,
    `Via: SIP/2.0/WS scripted.invalid;branch=z9hG4bK${callId}`,
    'Max-Forwards: 70',
    `From: "Skriftaður" <sip:${from}@${domain}>;tag=${tag}`,
    `To: <${to}>`,
    `Call-ID: ${callId}`,
    'CSeq: 1 INVITE',
    `Contact: <sip:${from}@127.0.0.1;transport=ws>`,
    ...(body ? ['Content-Type: application/sdp'] : []),
    `Content-Length: ${Buffer.byteLength(body)}`,
  ];
  return `${lines.join('\r\n')}\r\n\r\n${body}`;
}

/** An SDP offer as a browser makes it, offering only the given audio codecs ([payload type, rtpmap name] each). */
export const offerWith = (...codecs) =>
  [
    'v=0',
    'o=- 4611731400430051337 2 IN IP4 127.0.0.1',
    's=-',
    't=0 0',
    'a=group:BUNDLE 0',
    'a=msid-semantic: WMS',
    `m=audio 9 UDP/TLS/RTP/SAVPF ${codecs.map(([pt]) => pt).join(' ')}`,
    'c=IN IP4 0.0.0.0',
    'a=rtcp:9 IN IP4 0.0.0.0',
    'a=ice-ufrag:Scr1',
    'a=ice-pwd:scriptedscriptedscripted',
    'a=ice-options:trickle',
    'a=fingerprint:sha-256 0F:74:31:25:CB:A2:13:EC:28:6F:6D:2C:61:FF:5D:C2:BC:B9:DB:3D:98:14:8D:1A:BB:EA:33:0C:A4:60:A8:8E',
    'a=setup:actpass',
    'a=mid:0',
    'a=sendrecv',
    'a=rtcp-mux',
    ...codecs.map(([pt, name]) => `a=rtpmap:${pt} ${name}`),
    '',
  ].join('\r\n');

/**
 * What a test scripts: sees each frame from the phone, may answer through `io`; true when the frame goes no further.
 * @typedef {(message: Sip, io: { toPhone(text: string): boolean }) => boolean} Script
 */

/**
 * Starts the server on 127.0.0.1. `script(message, io)` sees every frame from the phone (a {@link Sip}); it returns
 * true when it has dealt with the frame, which then goes no further. `io.toPhone(text)` sends a frame to the phone.
 * @param {string} upstream the PBX's WebSocket, e.g. ws://127.0.0.1:8080
 */
export async function startScriptedPbx(upstream) {
  /** Every frame: { time, from: 'phone' | 'server' | 'pbx', message }. */
  const frames = [];
  let phone;
  const io = {
    toPhone(text) {
      if (phone?.readyState !== WebSocket.OPEN) return false;
      frames.push({ time: Date.now(), from: 'server', message: new Sip(text.slice(0, 4096)) });
      phone.send(text);
      return true;
    },
  };
  /** @type {{ script: Script, stall: number }} */
  const state = { script: () => false, stall: 0 };
  /** When each unanswered handshake came, and when each WebSocket opened. */
  const stalled = [];
  const opened = [];
  const hanging = new Set();
  const server = new WebSocketServer({
    host: '127.0.0.1',
    port: 0,
    handleProtocols: () => 'sip',
    maxPayload: 1 << 20,
    // A stalled handshake is never answered: the upgrade request waits until the server closes.
    verifyClient: (info, answer) => {
      if (state.stall <= 0) return answer(true);
      state.stall -= 1;
      stalled.push(Date.now());
      hanging.add(info.req.socket);
    },
  });
  server.on('connection', (client) => {
    opened.push(Date.now());
    phone = client;
    const pbx = new WebSocket(upstream, 'sip');
    const waiting = [];
    pbx.on('open', () => {
      for (const text of waiting.splice(0)) pbx.send(text);
    });
    pbx.on('message', (data) => {
      const text = data.toString();
      frames.push({ time: Date.now(), from: 'pbx', message: new Sip(text) });
      if (client.readyState === WebSocket.OPEN) client.send(text);
    });
    pbx.on('close', () => client.close());
    pbx.on('error', () => client.terminate());
    client.on('close', () => pbx.close());
    client.on('error', () => pbx.terminate());
    client.on('message', (data) => {
      const text = data.toString();
      if (text.trim() === '') return; // keep-alive
      const message = new Sip(text);
      frames.push({ time: Date.now(), from: 'phone', message });
      if (state.script(message, io)) return;
      if (pbx.readyState === WebSocket.OPEN) pbx.send(text);
      else waiting.push(text);
    });
  });
  await new Promise((resolve) => server.once('listening', resolve));
  return {
    url: `ws://127.0.0.1:${/** @type {import('node:net').AddressInfo} */ (server.address()).port}`,
    frames,
    io,
    /** Replaces the script. */
    set script(script) {
      state.script = script;
    },
    /** The next `count` WebSocket handshakes get no answer at all. */
    stallHandshakes(count) {
      state.stall = count;
    },
    stalled,
    opened,
    /** Ends the phone's connections from the server's side, as a network failure does. */
    cut() {
      for (const client of server.clients) client.terminate();
    },
    /** The phone's requests of a method, with their times. */
    requests: (method) => frames.filter((f) => f.from === 'phone' && f.message.method === method),
    /** The phone's responses to requests of a method (by CSeq). */
    answers: (method) =>
      frames.filter(
        (f) => f.from === 'phone' && !f.message.isRequest && f.message.header('cseq')?.endsWith(` ${method}`),
      ),
    close: () =>
      new Promise((resolve) => {
        for (const client of server.clients) client.terminate();
        for (const socket of hanging) socket.destroy();
        server.close(() => resolve());
      }),
  };
}
