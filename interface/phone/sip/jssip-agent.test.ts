// The JsSIP adapter against the real library: the phone's agent and a plain JsSIP far end over an in-memory network,
// with a scripted registrar and presence server.
import { createHash } from 'node:crypto';
import { UA, WebSocketInterface } from 'jssip';
import type { RTCSession } from 'jssip/lib/RTCSession';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { subscribeWindow } from './dialog-subscriptions';
import {
  FakeWebSocket,
  installFakeNetwork,
  peerConnections,
  setMediaConnects,
  type SipNetwork,
  SipText,
} from '../fakes/fake-sip-network';
import { openEarlySocket } from './early-socket';
import { createSipAgent } from './jssip-agent';
import type { JsSipLeg } from './jssip-leg';
import { answerWithoutMedia } from '../shared/messages';
import type {
  CallMedia,
  MediaOptions,
  SipAgent,
  SipAgentOptions,
  SipNotification,
  SipResponse,
  SipSession,
} from '../shared/sip-agent';

let network: SipNetwork;
let events: string[];
let sessions: SipSession[];
let rejected: SipResponse[];
let guard: boolean;
let mediaOptions: MediaOptions;
const cleanups: (() => void)[] = [];

const flush = async (ms = 20) => {
  if (vi.isFakeTimers()) await vi.advanceTimersByTimeAsync(ms);
  else await new Promise((resolve) => setTimeout(resolve, ms));
};

/** Polls until `test` holds (at most 2 s of real or fake time). */
async function until(what: string, test: () => boolean): Promise<void> {
  for (let waited = 0; !test(); waited += 10) {
    if (waited > 2000) throw new Error(`not within 2 s: ${what}; events ${events.join(', ')}`);
    await flush(10);
  }
}

/** The registrar answers REGISTER with `status` (200 echoes the Contact); other requests pass on. */
function registrar(status = 200, extra: string[] = []) {
  network.server = (message, from) => {
    if (!message.isRequest || message.method !== 'REGISTER') return false;
    const contact = `Contact: ${message.header('Contact')}`;
    from.deliver(message.reply(status, status === 200 ? [contact, 'Expires: 600'] : extra));
    return true;
  };
}

function makeAgent(overrides: Partial<SipAgentOptions> = {}): SipAgent {
  // Agents of earlier tests may still report while they close: each writes only to its own test's records.
  const [events_, sessions_, rejected_] = [events, sessions, rejected];
  const agent = createSipAgent({
    server: 'wss://pbx.test/ws',
    aor: 'sip:1101@pbx.test',
    authorizationUser: '1101',
    password: 'secret',
    maxSessions: 2,
    reconnectionAttempts: 10,
    reconnectionDelaySeconds: 4,
    keepAliveSeconds: 30,
    mediaOptions,
    remoteAudio: () => ({ srcObject: null, play: async () => undefined }) as unknown as HTMLAudioElement,
    registerGuard: () => guard,
    registerRejected: (response) => {
      rejected_.push(response);
      events_.push(`rejected ${response.status}`);
    },
    reports: {
      registered: () => events_.push('registered'),
      unregistered: () => events_.push('unregistered'),
      connectionLost: (error) => events_.push(`lost${error ? `: ${error.message}` : ''}`),
      newSession: (session) => {
        sessions_.push(session);
        events_.push(`new ${session.incoming ? 'in' : 'out'} ${session.remoteUser}`);
      },
      incomingRinging: (session) => events_.push(`ringing ${session.remoteUser}`),
      established: (session) => events_.push(`established ${session.remoteUser}`),
      ended: (session, failure, refusal) =>
        events_.push(`ended ${session.remoteUser}${failure ? `: ${failure}` : ''}${refusal ? ` ${refusal}` : ''}`),
      holdOutcome: (_session, held) => events_.push(`held ${held}`),
      cancelled: (_session, reason) => events_.push(`cancelled ${reason}`),
    },
    ...overrides,
  });
  cleanups.push(() => void agent.disconnect());
  return agent;
}

/** A far end's session sending a request of its own in the dialog. */
interface InDialogSender {
  sendRequest(method: string, options: { extraHeaders: string[]; body: string }): void;
}

/** A plain JsSIP phone on the same network, which answers calls by `policy`. */
function farEnd(policy: (session: RTCSession) => void = () => undefined) {
  const ua = new UA({
    sockets: [new WebSocketInterface('wss://pbx.test/ws')],
    uri: 'sip:1002@pbx.test',
    register: false,
    session_timers: false,
  });
  const calls: RTCSession[] = [];
  ua.on('newRTCSession', ({ session }: { session: RTCSession }) => {
    calls.push(session);
    if (session.direction === 'incoming') policy(session);
  });
  ua.start();
  cleanups.push(() => ua.stop());
  return { ua, calls };
}

/** The media of a call: a microphone from the page's (fake) devices. */
const microphone = async (): Promise<CallMedia> => ({
  microphone: await navigator.mediaDevices.getUserMedia({ audio: true }),
});

async function registeredAgent(): Promise<SipAgent> {
  registrar();
  const agent = makeAgent();
  const connected = agent.connect();
  await flush(10);
  await connected;
  await agent.register();
  await until('registered', () => events.includes('registered'));
  return agent;
}

beforeEach(() => {
  network = installFakeNetwork();
  events = [];
  sessions = [];
  rejected = [];
  guard = false;
  mediaOptions = { iceGatheringTimeout: 2000, peerConnectionConfiguration: { iceServers: [] } };
});

afterEach(() => {
  for (const cleanup of cleanups.splice(0)) cleanup();
  vi.useRealTimers();
});

describe('registration and connection', () => {
  it('sends a REGISTER only when the guard allows it, and reports registered once', async () => {
    registrar();
    const agent = makeAgent();
    await agent.connect();
    guard = true;
    await agent.register();
    await flush();
    expect(network.requests('REGISTER')).toHaveLength(0);
    guard = false;
    await agent.register();
    await until('registered', () => events.includes('registered'));
    expect(network.requests('REGISTER')).toHaveLength(1);
    expect(events).toEqual(['registered']);
  });

  it('reports a rejected first REGISTER as unregistered, then the rejection, and sends nothing itself', async () => {
    vi.useFakeTimers();
    registrar(503, ['Retry-After: 7']);
    const agent = makeAgent();
    const connected = agent.connect();
    await flush(10);
    await connected;
    await agent.register();
    await until('rejected', () => rejected.length === 1);
    expect(events).toEqual(['unregistered', 'rejected 503']);
    expect(rejected[0]!.header('Retry-After')).toBe('7');
    await flush(120_000);
    expect(network.requests('REGISTER')).toHaveLength(1);
    // A second rejection does not report "unregistered" again.
    await agent.register();
    await until('second rejection', () => rejected.length === 2);
    expect(events).toEqual(['unregistered', 'rejected 503', 'rejected 503']);
  });

  it("hands a refused refresh to the phone's back-off: unregistered, then the rejection", async () => {
    vi.useFakeTimers();
    const agent = makeAgent();
    let answer = 200;
    network.server = (message, from) => {
      if (!message.isRequest || message.method !== 'REGISTER') return false;
      const extra = answer === 200 ? [`Contact: ${message.header('Contact')}`, 'Expires: 600'] : [];
      from.deliver(message.reply(answer, extra));
      return true;
    };
    const connected = agent.connect();
    await flush(10);
    await connected;
    await agent.register();
    await until('registered', () => events.includes('registered'));
    answer = 500;
    await flush(570_000);
    expect(events).toEqual(['registered', 'unregistered', 'rejected 500']);
    expect(network.requests('REGISTER')).toHaveLength(2);
  });

  it('reports a lost connection with its error, never as unregistered; reconnects at once, every 4 s', async () => {
    vi.useFakeTimers();
    registrar();
    const agent = makeAgent();
    const connected = agent.connect();
    await flush(10);
    await connected;
    await agent.register();
    await until('registered', () => events.includes('registered'));
    network.refuseConnections = true;
    const attempts = network.connectAttempts;
    network.sockets[0]!.drop(1006);
    await flush(10);
    expect(events).toEqual(['registered', 'lost: Tenging við símstöð rofnaði: wss://pbx.test/ws (kóði 1006)']);
    expect(agent.isConnected()).toBe(false);
    // The first attempt at once fails; the next comes 4 s later and succeeds, and registers through the guard.
    expect(network.connectAttempts).toBe(attempts + 1);
    await flush(3000);
    expect(network.connectAttempts).toBe(attempts + 1);
    network.refuseConnections = false;
    expect(network.requests('REGISTER')).toHaveLength(1);
    await flush(1100);
    expect(network.connectAttempts).toBe(attempts + 2);
    await until('registered again', () => events.filter((e) => e === 'registered').length === 2);
    expect(agent.isConnected()).toBe(true);
    expect(events).not.toContain('unregistered');
  });

  it('leaves nothing running after disconnect: no timer, no listener, also over several accounts', async () => {
    vi.useFakeTimers();
    const added = vi.spyOn(window, 'addEventListener');
    const removed = vi.spyOn(window, 'removeEventListener');
    for (let account = 0; account < 3; account++) {
      const agent = await registeredAgent();
      await agent.connect();
      const subscription = agent.dialogSubscription('sip:2000@pbx.test', 600, [], () => undefined);
      void subscription.subscribe();
      await flush(50);
      const closed = agent.disconnect();
      await flush(3000);
      await closed;
    }
    await flush(60_000);
    expect(vi.getTimerCount()).toBe(0);
    expect(added.mock.calls.map(([type]) => type)).toEqual(['online', 'online', 'online']);
    expect(removed.mock.calls.map(([type]) => type)).toEqual(['online', 'online', 'online']);
  });

  it('gives up a reconnection whose handshake never completes after 5 s; the back-off tries again', async () => {
    vi.useFakeTimers();
    await registeredAgent();
    network.stallHandshakes = true;
    network.sockets[0]!.drop(1006);
    await flush(10);
    const stalled = network.sockets[0]!;
    expect(stalled.readyState).toBe(stalled.CONNECTING);
    await flush(5000);
    expect(stalled.readyState).toBe(FakeWebSocket.CLOSED);
    // The next attempt comes 4 s after the given-up one, and opens.
    network.stallHandshakes = false;
    await flush(3900);
    expect(network.sockets).toHaveLength(0);
    await flush(200);
    await until('registered again', () => events.filter((e) => e === 'registered').length === 2);
    expect(events).toEqual(['registered', 'lost: Tenging við símstöð rofnaði: wss://pbx.test/ws (kóði 1006)', 'registered']);
  });

  it('fails a connect during a hung handshake within 5 s, saying so; the next connect opens', async () => {
    vi.useFakeTimers();
    network.stallHandshakes = true;
    const agent = makeAgent();
    const failed = agent.connect().then(
      () => 'open',
      (failure: Error) => failure.message,
    );
    await flush(5000);
    expect(await failed).toBe('Tenging við símstöð opnaðist ekki innan 5 s: wss://pbx.test/ws');
    expect(network.sockets).toHaveLength(0);
    network.stallHandshakes = false;
    const opened = agent.connect();
    await flush(10);
    await opened;
    expect(agent.isConnected()).toBe(true);
  });

  it('fails a first connect that does not open, and does not retry it', async () => {
    vi.useFakeTimers();
    network.refuseConnections = true;
    const agent = makeAgent();
    const connected = agent.connect().then(
      () => 'open',
      (failure: Error) => failure.message,
    );
    await flush(10);
    expect(await connected).toBe('Tenging við símstöð rofnaði: wss://pbx.test/ws (kóði 1006)');
    const attempts = network.log.length;
    network.refuseConnections = false;
    await flush(60_000);
    expect(agent.isConnected()).toBe(false);
    expect(network.log).toHaveLength(attempts);
    expect(events).toEqual([]);
  });
});

describe('a registrar that answers badly', () => {
  /** Answers every REGISTER through `answer` (a response's status, headers and whether to echo our Contact). */
  function scriptedRegistrar(answer: (register: SipText, index: number) => [number, string[]]) {
    let index = 0;
    network.server = (message, from) => {
      if (!message.isRequest || message.method !== 'REGISTER') return false;
      const [status, headers] = answer(message, index++);
      from.deliver(message.reply(status, headers));
      return true;
    };
  }
  const ourContact = (register: SipText) => register.header('Contact')!.replace(/;expires=\d+/, '');
  const expiresOf = (register: SipText) => register.header('Expires');

  async function connected(): Promise<SipAgent> {
    vi.useFakeTimers();
    const agent = makeAgent();
    const opened = agent.connect();
    await flush(10);
    await opened;
    return agent;
  }

  it.each([
    ['a 200 without any Contact', () => [200, []]],
    ['a 200 listing only another Contact', () => [200, ['Contact: <sip:someone@10.0.0.9;transport=ws>;expires=600']]],
    ['a 200 granting our Contact 0 seconds', (r: SipText) => [200, [`Contact: ${ourContact(r)};expires=0`]]],
  ] as [string, (r: SipText) => [number, string[]]][])(
    '%s counts as a failed REGISTER for the back-off; nothing is sent by itself',
    async (_case, answer) => {
      scriptedRegistrar(answer);
      const agent = await connected();
      await agent.register();
      await flush(10);
      expect(events).toEqual(['unregistered', 'rejected 200']);
      await flush(600_000);
      expect(network.requests('REGISTER')).toHaveLength(1);
    },
  );

  it.each([
    ['0', '600'],
    ['30', '600'],
    ['1200', '1200'],
    ['999999', '3600'],
    ['soon', '600'],
  ])('a 423 with Min-Expires %s goes to the back-off; the next REGISTER asks %s s', async (minExpires, next) => {
    scriptedRegistrar((r, index) =>
      index === 0 ? [423, [`Min-Expires: ${minExpires}`]] : [200, [`Contact: ${r.header('Contact')}`]],
    );
    const agent = await connected();
    await agent.register();
    await flush(60_000);
    expect(events).toEqual(['unregistered', 'rejected 423']);
    expect(network.requests('REGISTER')).toHaveLength(1);
    await agent.register();
    await flush(10);
    expect(events.at(-1)).toBe('registered');
    expect(network.requests('REGISTER').map(expiresOf)).toEqual(['600', next]);
  });

  it.each([
    ['a non-numeric expires on our Contact', (r: SipText) => [`Contact: ${ourContact(r)};expires=soon`]],
    ['no expiry at all', (r: SipText) => [`Contact: ${ourContact(r)}`]],
    ['a non-numeric Expires header', (r: SipText) => [`Contact: ${ourContact(r)}`, 'Expires: never']],
  ] as [string, (r: SipText) => string[]][])('%s: registered, refreshed as asked (600 s)', async (_case, headers) => {
    scriptedRegistrar((r) => [200, headers(r)]);
    const agent = await connected();
    await agent.register();
    await flush(10);
    expect(events).toEqual(['registered']);
    // Refreshed between half and the whole of 600 s, not at once.
    await flush(299_000);
    expect(network.requests('REGISTER')).toHaveLength(1);
    await flush(300_000);
    expect(network.requests('REGISTER')).toHaveLength(2);
    expect(events).toEqual(['registered']);
  });

  it('keeps one REGISTER in flight and starts attempts at least 2 s apart, however fast the answers come', async () => {
    let answerNow = false;
    const held: (() => void)[] = [];
    network.server = (message, from) => {
      if (!message.isRequest || message.method !== 'REGISTER') return false;
      const reply = () => from.deliver(message.reply(500));
      if (answerNow) reply();
      else held.push(reply);
      return true;
    };
    const agent = await connected();
    for (let i = 0; i < 5; i++) await agent.register();
    await flush(10);
    expect(network.requests('REGISTER')).toHaveLength(1);
    held.shift()!();
    answerNow = true;
    // The phone asks again at once after each failure, as a broken back-off would.
    for (let ms = 0; ms < 10_000; ms += 100) {
      await agent.register();
      await flush(100);
    }
    const times = network.log.filter(({ message }) => message.method === 'REGISTER' && message.isRequest);
    expect(times.length).toBeLessThanOrEqual(1 + 10_000 / 2000 + 1);
    expect(times.length).toBeGreaterThanOrEqual(5);
  });
});

describe('frames the library must not see', () => {
  const stray = (first: string, cseq: string, to = '<sip:1101@pbx.test>') =>
    [first, 'Via: SIP/2.0/WSS pbx.test;branch=z9hG4bKx', 'From: <sip:1002@pbx.test>;tag=a', `To: ${to}`,
      'Call-ID: stray1', `CSeq: ${cseq}`, 'Max-Forwards: 70', 'Content-Length: 0', '', ''].join('\r\n');
  const answersOfPhone = () =>
    network.log.filter(({ from, message }) => from === 0 && !message.isRequest).map(({ message }) => message.status);

  it.each([
    ['a response whose CSeq has no method', stray('SIP/2.0 200 OK', '1'), []],
    ['an OPTIONS to a tel: URI', stray('OPTIONS tel:1101 SIP/2.0', '1 OPTIONS'), [416]],
    ['an OPTIONS to an unknown scheme', stray('OPTIONS foo:1101@pbx.test SIP/2.0', '1 OPTIONS'), [416]],
    ['a frame above 64 KB', stray('OPTIONS sip:1101@pbx.test SIP/2.0', '1 OPTIONS') + 'x'.repeat(70_000), []],
    ['a NOTIFY outside any subscription', stray('NOTIFY sip:1101@pbx.test SIP/2.0', '1 NOTIFY'), [481]],
    [
      'a NOTIFY outside any subscription with a tag in its To URI',
      stray('NOTIFY sip:1101@pbx.test SIP/2.0', '1 NOTIFY', '<sip:1101@pbx.test;tag=u>'),
      [481],
    ],
    [
      'a NOTIFY outside any subscription with a tag in its To name',
      stray('NOTIFY sip:1101@pbx.test SIP/2.0', '1 NOTIFY', '"Anna;tag=n" <sip:1101@pbx.test>'),
      [481],
    ],
  ] as [string, string, number[]][])('%s: dropped or answered, nothing thrown', async (_case, frame, answers) => {
    const warned = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    await registeredAgent();
    const socket = network.sockets[0]!;
    for (let i = 0; i < 3; i++) expect(() => socket.onmessage!({ data: frame })).not.toThrow();
    await flush();
    expect(answersOfPhone()).toEqual(answers.flatMap((status) => [status, status, status]));
    expect(warned).toHaveBeenCalledTimes(1);
  });
});

/** An SDP answer the fake peer connection takes. */
const sdp = 'v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\nm=audio 9 UDP/TLS/RTP/SAVPF 111\r\n';

/** The ACKs, BYEs and CANCELs the phone sent after its INVITE, each with the branch (user) it went to. */
const requestsSent = () =>
  network.log
    .filter(({ from, message }) => from === 0 && message.isRequest && /^(ACK|BYE|CANCEL) /.test(message.firstLine))
    .map(({ message }) => `${message.method} ${/sip:(\w+)@10\.0\.0\.1/.exec(message.firstLine)?.[1] ?? '-'}`);

describe('calls with a far end', () => {
  it('refuses incoming calls with 486 leaving nothing behind: more refusals than places, then one rings', async () => {
    const agent = await registeredAgent();
    const far = farEnd();
    await flush();
    for (let i = 0; i < 3; i++) {
      const failed = new Promise<number>((resolve) =>
        far.ua.call('sip:1101@pbx.test', { mediaConstraints: { audio: true } }).on('failed', ({ message }) => {
          resolve((message as unknown as { status_code: number }).status_code);
        }),
      );
      await until('reported new', () => sessions.length === i + 1);
      agent.refuse(sessions[i]!);
      expect(await failed).toBe(486);
    }
    expect(events.filter((e) => e.startsWith('ringing') || e.startsWith('ended'))).toEqual([
      'ringing 1002',
      'ringing 1002',
      'ringing 1002',
    ]);
    far.ua.call('sip:1101@pbx.test', { mediaConstraints: { audio: true } });
    await until('fourth call', () => sessions.length === 4);
    expect(events.at(-1)).toBe('ringing 1002');
  });

  it('answers with the phone ICE list, refuses a far-end REFER with 603 and makes no call of its own', async () => {
    const agent = await registeredAgent();
    const far = farEnd();
    await flush();
    far.ua.call('sip:1101@pbx.test', { mediaConstraints: { audio: true } });
    await until('ringing', () => events.includes('ringing 1002'));
    mediaOptions.peerConnectionConfiguration.iceServers = [{ urls: 'turn:relay.test', username: 'u', credential: 'c' }];
    await agent.answer(sessions[0]!, await microphone());
    expect(events.at(-1)).toBe('established 1002');
    expect(peerConnections().at(-1)!.configuration.iceServers).toEqual([
      { urls: 'turn:relay.test', username: 'u', credential: 'c' },
    ]);
    await until('far end confirmed', () => far.calls[0]!.isEstablished());
    const refused = new Promise<number>((resolve) =>
      far.calls[0]!.refer('sip:1003@pbx.test', {
        eventHandlers: {
          requestFailed: ({ response }: { response: { status_code: number } }) => resolve(response.status_code),
        },
      } as never),
    );
    expect(await refused).toBe(603);
    await flush(50);
    expect(network.requests('INVITE')).toHaveLength(1);
    expect(sessions).toHaveLength(1);
  });

  it('holds with a sendonly offer and reports only after the answer; a refused re-INVITE keeps the call', async () => {
    const agent = await registeredAgent();
    let refuseReinvites = false;
    const far = farEnd((session) => {
      session.on('reinvite', ({ reject }: { reject(options: { status_code: number }): void }) => {
        if (refuseReinvites) reject({ status_code: 488 });
      });
      session.answer({ mediaConstraints: { audio: true } });
    });
    await flush();
    await agent.call('sip:1002@pbx.test', await microphone(), () => undefined);
    await until('established', () => events.includes('established 1002'));
    const leg = sessions[0]!;
    await agent.hold(leg);
    await expect(agent.hold(leg)).rejects.toThrow('Beðið er svars við fyrri beiðni um bið');
    expect(events.at(-1)).toBe('established 1002');
    await until('held', () => events.at(-1) === 'held true');
    expect(network.requests('INVITE').at(-1)!.body).toMatch(/a=sendonly/);
    await agent.hold(leg);
    await flush(0);
    expect(events.slice(-2)).toEqual(['held true', 'held true']);
    refuseReinvites = true;
    const reported = events.length;
    await agent.unhold(leg);
    await until('the outcome of the refused resume', () => events.length === reported + 1);
    const answers = network.log.filter(({ message }) => !message.isRequest && message.method === 'INVITE');
    expect(answers.at(-1)!.message.status).toBe(488);
    expect(events.at(-1)).toBe('held true');
    expect(far.calls[0]!.isEstablished()).toBe(true);
    expect(events).not.toContain('ended 1002');
  });

  it('ends both calls here when the connection drops: media closed, places freed, nothing sent later', async () => {
    const agent = await registeredAgent();
    farEnd((session) => session.answer({ mediaConstraints: { audio: true } }));
    await flush();
    for (const count of [1, 2]) {
      await agent.call('sip:1002@pbx.test', await microphone(), () => undefined);
      await until('established', () => events.filter((e) => e === 'established 1002').length === count);
    }
    const media = sessions.map((leg) => leg.peerConnection()!);
    const microphones = media.flatMap((pc) => pc.getSenders().map((sender) => sender.track!));
    expect(microphones).toHaveLength(2);
    const sentBefore = network.log.length;
    network.sockets[0]!.drop(1006);
    await flush(0);
    expect(media.map((pc) => pc.signalingState)).toEqual(['closed', 'closed']);
    expect(microphones.map((track) => track.readyState)).toEqual(['ended', 'ended']);
    expect(events.at(-1)).toBe('lost: Tenging við símstöð rofnaði: wss://pbx.test/ws (kóði 1006)');
    await until('registered again', () => events.filter((e) => e === 'registered').length === 2);
    await flush(100);
    const sentAfter = network.log.slice(sentBefore).map(({ message }) => message.method);
    expect(sentAfter.filter((method) => method !== 'REGISTER')).toEqual([]);
    expect(events).not.toContain('ended 1002');
    await agent.call('sip:1002@pbx.test', await microphone(), () => undefined);
    await until('a new call after the loss', () => events.filter((e) => e === 'established 1002').length === 3);
  });

  it('stopping while the connection is down ends a call begun since the loss at once; nothing goes out', async () => {
    const agent = await registeredAgent();
    network.refuseConnections = true;
    network.sockets[0]!.drop(1006);
    await flush();
    const media = await microphone();
    const placed = agent.call('sip:1002@pbx.test', media, () => undefined);
    await agent.disconnect();
    expect(media.microphone.getTracks().map((track) => track.readyState)).toEqual(['ended']);
    expect(peerConnections().map((pc) => pc.signalingState)).toEqual(['closed']);
    await placed;
    await flush(100);
    expect(network.requests('INVITE')).toHaveLength(0);
    expect(events.slice(-1)).toEqual(['new out 1002']);
  });

  it('ends a call whose media failed for good with BYE, saying why; a passing disconnection does not', async () => {
    const agent = await registeredAgent();
    const far = farEnd((session) => session.answer({ mediaConstraints: { audio: true } }));
    await flush();
    await agent.call('sip:1002@pbx.test', await microphone(), () => undefined);
    await until('established', () => events.includes('established 1002'));
    const media = sessions[0]!.peerConnection() as unknown as EventTarget & { connectionState: string };
    const becomes = async (state: string) => {
      media.connectionState = state;
      media.dispatchEvent(new Event('connectionstatechange'));
      await flush();
    };
    const ended = () => events.filter((e) => e.startsWith('ended'));
    // A disconnection passes (the network moved, the engine checks again): the call stays, also after it comes back.
    for (const state of ['disconnected', 'connected', 'disconnected']) {
      await becomes(state);
      expect([ended(), network.requests('BYE').length], state).toEqual([[], 0]);
      expect(far.calls[0]!.isEstablished()).toBe(true);
    }
    await becomes('failed');
    expect(ended()).toEqual(['ended 1002: Hljóðsamband brást; símtalinu var slitið']);
    expect(network.requests('BYE')).toHaveLength(1);
    await until('the far end ended', () => far.calls[0]!.isEnded());
  });

  it.each(['placed', 'answered'])(
    'ends a call %s whose media never connects 20 s after the answer with BYE, saying why, microphone closed',
    async (how) => {
      vi.useFakeTimers();
      setMediaConnects(false);
      const agent = await registeredAgent();
      const far = farEnd((session) => session.answer({ mediaConstraints: { audio: true } }));
      await flush(10);
      if (how === 'placed') await agent.call('sip:1002@pbx.test', await microphone(), () => undefined);
      else {
        far.ua.call('sip:1101@pbx.test', { mediaConstraints: { audio: true } });
        await until('ringing', () => events.includes('ringing 1002'));
        await agent.answer(sessions[0]!, await microphone());
      }
      await until('established', () => events.includes('established 1002'));
      const media = sessions[0]!.peerConnection()!;
      await flush(19_900);
      expect(media.connectionState).toBe('new');
      expect(events.at(-1)).toBe('established 1002');
      await flush(200);
      expect(events.filter((e) => e.startsWith('ended'))).toEqual([
        'ended 1002: Hljóðsamband brást; símtalinu var slitið',
      ]);
      expect(network.requests('BYE')).toHaveLength(1);
      expect(media.signalingState).toBe('closed');
      expect(media.getSenders().map((sender) => sender.track!.readyState)).toEqual(['ended']);
      await until('the far end ended', () => far.calls[0]!.isEnded());
    },
  );

  it('leaves media that connects late but in time alone, and a held call with a consult beside it', async () => {
    vi.useFakeTimers();
    setMediaConnects(false);
    const agent = await registeredAgent();
    farEnd((session) => session.answer({ mediaConstraints: { audio: true } }));
    await flush(10);
    await agent.call('sip:1002@pbx.test', await microphone(), () => undefined);
    await until('established', () => events.includes('established 1002'));
    await flush(19_000);
    const late = sessions[0]!.peerConnection() as unknown as EventTarget & { connectionState: string };
    late.connectionState = 'connected';
    late.dispatchEvent(new Event('connectionstatechange'));
    setMediaConnects(true);
    await agent.hold(sessions[0]!);
    await until('held', () => events.at(-1) === 'held true');
    await agent.call('sip:1002@pbx.test', await microphone(), () => undefined);
    await until('the consult established', () => events.filter((e) => e === 'established 1002').length === 2);
    await flush(60_000);
    expect(events.filter((e) => e.startsWith('ended'))).toEqual([]);
    expect(network.requests('BYE')).toHaveLength(0);
  });

  it("answers every NOTIFY of a transfer 200 and hands it over, also those after the transfer's outcome", async () => {
    const agent = await registeredAgent();
    const far = farEnd((session) => session.answer({ mediaConstraints: { audio: true } }));
    const registrarOnly = network.server;
    network.server = (message, from) => {
      if (!message.isRequest || message.method !== 'REFER') return registrarOnly(message, from);
      from.deliver(message.reply(202));
      return true;
    };
    await flush();
    await agent.call('sip:1002@pbx.test', await microphone(), () => undefined);
    await until('established', () => events.includes('established 1002'));
    await until('far end confirmed', () => far.calls[0]!.isEstablished());
    const handed: string[] = [];
    await agent.transfer(sessions[0]!, 'sip:1003@pbx.test', {
      onReject: () => handed.push('rejected'),
      onNotify: (notification) => handed.push(notification.body),
    });
    const fragments = ['SIP/2.0 100 Trying', 'SIP/2.0 200 OK', 'SIP/2.0 200 OK', 'SIP/2.0 503 Service Unavailable'];
    for (const body of fragments) {
      (far.calls[0] as unknown as InDialogSender).sendRequest('NOTIFY', {
        extraHeaders: ['Event: refer', 'Subscription-State: active;expires=60', 'Content-Type: message/sipfrag'],
        body,
      });
      await flush();
    }
    const answers = () =>
      network.log
        .filter(({ message }) => !message.isRequest && message.method === 'NOTIFY')
        .map(({ message }) => message.status);
    await until('every NOTIFY answered', () => answers().length === fragments.length);
    expect(answers()).toEqual([200, 200, 200, 200]);
    expect(handed).toEqual(fragments);
  });

  it.each<[string, boolean, 'silent' | 'proxy 408']>([
    ['a hold whose re-INVITE gets no answer', true, 'silent'],
    ["a hold answered 408 by a proxy's own timer", true, 'proxy 408'],
    ["a resume answered 408 by a proxy's own timer", false, 'proxy 408'],
  ])('%s fails like a refused one: the call and its hold state go on, no BYE', async (_name, hold, pbx) => {
    vi.useFakeTimers();
    const agent = await registeredAgent();
    const far = farEnd((session) => session.answer({ mediaConstraints: { audio: true } }));
    await flush(10);
    await agent.call('sip:1002@pbx.test', await microphone(), () => undefined);
    await until('established', () => events.includes('established 1002'));
    if (!hold) {
      await agent.hold(sessions[0]!);
      await until('held', () => events.at(-1) === 'held true');
    }
    const passOn = network.server;
    let unanswered: SipText | undefined;
    network.server = (message, from) => {
      const inDialog = message.isRequest && /;tag=/.test(message.header('To')!);
      if (inDialog && message.method === 'INVITE') {
        unanswered = message;
        if (pbx === 'proxy 408') {
          from.deliver(message.reply(100));
          setTimeout(() => from.deliver(message.reply(408)), 30_000);
        }
        return true;
      }
      // The ACK of the 408 ends at the proxy.
      const seq = (request?: SipText) => request && /^\d+/.exec(request.header('CSeq')!)![0];
      if (inDialog && message.method === 'ACK' && seq(message) === seq(unanswered)) return true;
      return passOn(message, from);
    };
    if (hold) await agent.hold(sessions[0]!);
    else await agent.unhold(sessions[0]!);
    await flush(29_000);
    expect(events.at(-1)).toBe(hold ? 'established 1002' : 'held true');
    await flush(4_000);
    expect(events.at(-1)).toBe(`held ${!hold}`);
    expect(network.requests('BYE')).toHaveLength(0);
    expect(far.calls[0]!.isEstablished()).toBe(true);
    // The next request goes out again and is answered.
    network.server = passOn;
    if (hold) await agent.hold(sessions[0]!);
    else await agent.unhold(sessions[0]!);
    await until('answered', () => events.at(-1) === `held ${hold}`);
  });

  it('sends each DTMF key as one INFO at once; a key outside 0-9, A-D, #, * and comma is refused', async () => {
    const agent = await registeredAgent();
    farEnd((session) => session.answer({ mediaConstraints: { audio: true } }));
    await flush();
    await agent.call('sip:1002@pbx.test', await microphone(), () => undefined);
    await until('established', () => events.includes('established 1002'));
    await agent.sendDtmf(sessions[0]!, '5');
    await agent.sendDtmf(sessions[0]!, '#');
    expect(() => agent.sendDtmf(sessions[0]!, 'x')).toThrow('Ekki takki á takkaborði: x');
    await flush();
    const infos = network.requests('INFO');
    expect(infos.map((info) => [info.header('Content-Type'), info.body])).toEqual([
      ['application/dtmf-relay', 'Signal=5\r\nDuration=2000'],
      ['application/dtmf-relay', 'Signal=#\r\nDuration=2000'],
    ]);
  });

  it('a ringing call: DTMF, hold and transfer are refused in words the user reads; mute does nothing', async () => {
    const agent = await registeredAgent();
    const far = farEnd();
    await flush();
    far.ua.call('sip:1101@pbx.test', { mediaConstraints: { audio: true } });
    await until('ringing', () => events.includes('ringing 1002'));
    const leg = sessions[0]!;
    expect(() => agent.sendDtmf(leg, '5')).toThrow('Símtalinu hefur ekki verið svarað');
    await expect(agent.hold(leg)).rejects.toThrow('Símtalinu hefur ekki verið svarað');
    expect(() => agent.transfer(leg, 'sip:1003@pbx.test', { onReject() {}, onNotify() {} })).toThrow(
      'Símtalinu hefur ekki verið svarað',
    );
    agent.mute(leg);
    expect(agent.isMuted(leg)).toBe(false);
    await agent.answer(leg, await microphone());
    expect(agent.isMuted(leg)).toBe(false);
    await flush();
    expect(network.requests('INFO')).toHaveLength(0);
    expect(network.requests('INVITE')).toHaveLength(1);
  });

  it('ends a call left ringing for 60 s with 480', async () => {
    vi.useFakeTimers();
    await registeredAgent();
    const far = farEnd();
    await flush(10);
    const failed = new Promise<number>((resolve) =>
      far.ua.call('sip:1101@pbx.test', { mediaConstraints: { audio: true } }).on('failed', ({ message }) => {
        resolve((message as unknown as { status_code: number }).status_code);
      }),
    );
    await until('ringing', () => events.includes('ringing 1002'));
    await flush(59_000);
    expect(events).not.toContain('ended 1002');
    await flush(1100);
    expect(await failed).toBe(480);
    expect(events.at(-1)).toBe('ended 1002');
  });

  it('ends a second answer from another branch of a forked call on its own dialog; the call goes on', async () => {
    const agent = await registeredAgent();
    const sdp = 'v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\nm=audio 9 UDP/TLS/RTP/SAVPF 111\r\n';
    let invite: SipText | undefined;
    const answer = (branch: string) =>
      network.sockets[0]!.deliver(
        invite!.reply(200, [`Contact: <sip:${branch}@10.0.0.1;transport=ws>`, 'Content-Type: application/sdp'], sdp, branch),
      );
    const registrar = network.server;
    network.server = (message, from) => {
      if (message.isRequest && message.method === 'INVITE') invite = message;
      else if (message.isRequest && message.method === 'BYE') from.deliver(message.reply(200));
      else if (!(message.isRequest && message.method === 'ACK')) return registrar(message, from);
      return true;
    };
    await agent.call('sip:1002@pbx.test', await microphone(), () => undefined);
    await until('the INVITE', () => invite !== undefined);
    answer('first');
    await until('established', () => events.includes('established 1002'));
    answer('second');
    await flush(50);
    // The second branch's 200 again, as it does until its ACK arrives: acknowledged, not ended twice.
    answer('second');
    await flush(50);
    // Its own BYE, crossing ours, belongs to no dialog left here.
    const bye = [
      `BYE ${/<([^>]+)>/.exec(invite!.header('Contact')!)![1]} SIP/2.0`,
      'Via: SIP/2.0/WSS 10.0.0.1;branch=z9hG4bKsecondbye',
      `From: ${invite!.header('To')};tag=second`,
      `To: ${invite!.header('From')}`,
      `Call-ID: ${invite!.header('Call-ID')}`,
      'CSeq: 1 BYE',
      'Max-Forwards: 70',
      'Content-Length: 0',
    ];
    network.sockets[0]!.deliver(`${bye.join('\r\n')}\r\n\r\n`);
    const byeAnswers = () => network.log.filter(({ message }) => !message.isRequest && message.method === 'BYE');
    await until('the BYE answered', () => byeAnswers().length > 0);
    const sent = network.log
      .filter(({ from, message }) => from === 0 && message.isRequest && /^(ACK|BYE) /.test(message.firstLine))
      .map(({ message }) => `${message.method} ${/sip:(\w+)@/.exec(message.firstLine)![1]}`);
    expect(sent).toEqual(['ACK first', 'ACK second', 'BYE second', 'ACK second']);
    expect(byeAnswers().map(({ message }) => message.status)).toEqual([481]);
    expect(events.filter((event) => event.startsWith('ended'))).toEqual([]);
    expect((sessions[0] as JsSipLeg).raw.isEstablished()).toBe(true);
  });

  it.each<[string, boolean, string[], string[]]>([
    [
      'a second branch answering after the user hung up the first (whose answer, repeated, is only acknowledged)',
      false,
      ['first', 'hangup', 'first', 'second', 'second'],
      ['ACK first', 'BYE first', 'ACK first', 'ACK second', 'BYE second', 'ACK second'],
    ],
    [
      'two branches answering across the CANCEL of a call hung up while ringing',
      true,
      ['hangup', 'first', 'second', 'first', 'second'],
      ['CANCEL -', 'ACK first', 'BYE first', 'ACK second', 'BYE second', 'ACK first', 'ACK second'],
    ],
  ])('acknowledges and ends on its own dialog %s', async (_name, ringing, script, expected) => {
    const agent = await registeredAgent();
    let invite: SipText | undefined;
    const registrar = network.server;
    network.server = (message, from) => {
      if (message.isRequest && message.method === 'INVITE') {
        invite = message;
        if (ringing) from.deliver(message.reply(180, ['Contact: <sip:first@10.0.0.1;transport=ws>'], '', 'first'));
      } else if (message.isRequest && ['BYE', 'CANCEL'].includes(message.method)) from.deliver(message.reply(200));
      else if (!(message.isRequest && message.method === 'ACK')) return registrar(message, from);
      return true;
    };
    await agent.call('sip:1002@pbx.test', await microphone(), () => undefined);
    await until('the INVITE', () => invite !== undefined);
    if (ringing) await until('ringing', () => (sessions[0] as JsSipLeg).raw.status === 2);
    for (const step of script) {
      if (step === 'hangup') await agent.hangup(sessions[0]!);
      else network.sockets[0]!.deliver(invite!.reply(200, [`Contact: <sip:${step}@10.0.0.1;transport=ws>`], sdp, step));
      if (step === 'first' && !ringing) await until('established', () => events.includes('established 1002'));
      await flush(30);
    }
    // Up to 2 s for what is expected, then a little longer for anything more; the comparison says what came.
    for (let waited = 0; waited < 2000 && requestsSent().length < expected.length; waited += 10) await flush(10);
    await flush(50);
    expect(requestsSent()).toEqual(expected);
    for (const { message } of network.log.filter(({ message }) => message.isRequest && message.method === 'BYE')) {
      expect(message.header('To')).toContain(`tag=${/sip:(\w+)@/.exec(message.firstLine)![1]}`);
    }
    expect(events.filter((event) => event.startsWith('ended'))).toEqual(['ended 1002']);
  });

  it.each([
    ['no SDP', [], ''],
    ['SDP that does not parse', ['Content-Type: application/sdp'], 'this is no session\r\n'],
  ])('ends a call answered with %s: ACK, BYE, a text saying so, and the library keeps nothing', async (_c, h, body) => {
    const agent = await registeredAgent();
    const registrar = network.server;
    network.server = (message, from) => {
      if (!message.isRequest || !['INVITE', 'ACK', 'BYE'].includes(message.method)) return registrar(message, from);
      const contact = 'Contact: <sip:1002@10.0.0.1;transport=ws>';
      if (message.method === 'INVITE') from.deliver(message.reply(200, [contact, ...h], body));
      if (message.method === 'BYE') from.deliver(message.reply(200));
      return true;
    };
    await agent.call('sip:1002@pbx.test', await microphone(), () => undefined);
    await until('ended', () => events.some((event) => event.startsWith('ended')));
    expect(events.at(-1)).toBe(`ended 1002: ${answerWithoutMedia}`);
    expect([network.requests('ACK').length, network.requests('BYE').length]).toEqual([1, 1]);
    const library = (sessions[0] as JsSipLeg).raw as unknown as { _ua: { _sessions: object; _dialogs: object } };
    expect([Object.keys(library._ua._sessions), Object.keys(library._ua._dialogs)]).toEqual([[], []]);
    expect(peerConnections().map((pc) => pc.signalingState)).toEqual(['closed']);
  });

  it("reports the far end's refusal of an outgoing call with its status, and no refusal for its own hang-up", async () => {
    const agent = await registeredAgent();
    let refuse = true;
    farEnd((session) => {
      if (refuse) session.terminate({ status_code: 404 });
    });
    await flush();
    await agent.call('sip:1002@pbx.test', await microphone(), () => undefined);
    await until('refused', () => events.includes('ended 1002 404'));
    refuse = false;
    const before = events.length;
    await agent.call('sip:1002@pbx.test', await microphone(), () => undefined);
    await flush(10);
    await agent.hangup(sessions.at(-1)!);
    const ends = () => events.slice(before).filter((event) => event.startsWith('ended'));
    await until('ended', () => ends().length > 0);
    expect(ends()).toEqual(['ended 1002']);
  });

  it.each<[string, string, number]>([
    ['the library refuses its address', 'sip:1002@pbx test', 0],
    ['there is no room for another call', 'sip:1002@pbx.test', 2],
  ])('fails a call when %s, and closes its microphone', async (_what, target, before) => {
    const agent = await registeredAgent();
    const registrar = network.server;
    // A far end that never answers: the calls before stay open.
    network.server = (message, from) => (message.isRequest && message.method === 'INVITE') || registrar(message, from);
    for (let i = 0; i < before; i++) await agent.call('sip:1002@pbx.test', await microphone(), () => undefined);
    const media = await microphone();
    await expect((async () => agent.call(target, media, () => undefined))()).rejects.toThrow();
    expect(media.microphone.getTracks().map((track) => track.readyState)).toEqual(['ended']);
  });

  it('settles a call hung up before its INVITE left without a failure, and sends nothing', async () => {
    const agent = await registeredAgent();
    const sent = agent.call('sip:1002@pbx.test', await microphone(), () => undefined);
    await agent.hangup(sessions[0]!);
    await expect(sent).resolves.toBeUndefined();
    await until('ended', () => events.includes('ended 1002'));
    expect(network.requests('INVITE')).toHaveLength(0);
  });

  it("reports a CANCEL's Reason before the end of the call", async () => {
    await registeredAgent();
    const far = farEnd();
    await flush();
    const call = far.ua.call('sip:1101@pbx.test', { mediaConstraints: { audio: true } });
    await until('ringing', () => events.includes('ringing 1002'));
    call.terminate({ status_code: 200, reason_phrase: 'Call completed elsewhere' });
    await until('ended', () => events.includes('ended 1002'));
    expect(events.slice(-2)).toEqual(['cancelled SIP ;cause=200 ;text="Call completed elsewhere"', 'ended 1002']);
  });
});

/**
 * A presence server: answers SUBSCRIBEs by `answer` and sends NOTIFYs on each dialog when asked; with `notifyFirst`
 * it sends a subscription's first NOTIFY before the 200 to its SUBSCRIBE.
 */
/** Answers SUBSCRIBEs by `answer`, granting `granted` seconds; notes when each came (for fake timers too). */
function presenceServer(
  answer: (subscribe: SipText, refresh: boolean) => number = () => 200,
  notifyFirst = false,
  granted = 600,
) {
  const dialogs = new Map<string, { subscribe: SipText; cseq: number; tag: string }>();
  const subscribes: SipText[] = [];
  const times: number[] = [];
  let tags = 0;
  const registrar = network.server;
  network.server = (message, from) => {
    if (!message.isRequest || message.method !== 'SUBSCRIBE') return registrar(message, from);
    subscribes.push(message);
    times.push(Date.now());
    const callId = message.header('Call-ID')!;
    const refresh = /;tag=/.test(message.header('To')!);
    const status = answer(message, refresh);
    const tag = dialogs.get(callId)?.tag ?? `s${++tags}`;
    const opened = status === 200 && !refresh;
    if (opened) dialogs.set(callId, { subscribe: message, cseq: 0, tag });
    if (opened && notifyFirst) notify(callId);
    from.deliver(message.reply(status, ['Contact: <sip:pbx@127.0.0.1;transport=ws>', `Expires: ${granted}`], '', tag));
    return true;
  };
  /** Sends a NOTIFY on a dialog; `edit` may break its header lines. */
  const notify = (callId: string, state = 'active;expires=600', body = '', edit = (lines: string[]) => lines) => {
    const dialog = dialogs.get(callId)!;
    const { subscribe } = dialog;
    dialog.cseq += 1;
    const target = /<([^>]+)>/.exec(subscribe.header('Contact')!)![1];
    const lines = [
      `NOTIFY ${target} SIP/2.0`,
      `Via: SIP/2.0/WSS pbx.test;branch=z9hG4bKn${callId.slice(0, 6)}${dialog.cseq}`,
      `From: ${subscribe.header('To')};tag=${dialog.tag}`,
      `To: ${subscribe.header('From')}`,
      `Call-ID: ${callId}`,
      `CSeq: ${dialog.cseq} NOTIFY`,
      'Max-Forwards: 70',
      'Event: dialog',
      `Subscription-State: ${state}`,
      'Contact: <sip:pbx@127.0.0.1;transport=ws>',
      ...(body ? ['Content-Type: application/dialog-info+xml'] : []),
      `Content-Length: ${body.length}`,
    ];
    network.sockets[0]!.deliver(`${edit(lines).join('\r\n')}\r\n\r\n${body}`);
  };
  return { dialogs, subscribes, times, notify };
}

describe('a socket opened early', () => {
  it.each<[string, string, boolean, boolean]>([
    ['registers over the socket opened early to its address while it opens', 'wss://pbx.test/ws', false, true],
    ['registers over the socket opened early to its address once it is open', 'wss://pbx.test/ws', true, true],
    ['closes an early socket to another address and opens its own', 'wss://other.test/ws', true, false],
  ])('%s', async (_name, url, openFirst, used) => {
    openEarlySocket(url);
    const early = network.sockets[0]!;
    if (openFirst) await flush(10);
    expect(early.readyState).toBe(openFirst ? early.OPEN : early.CONNECTING);
    await registeredAgent();
    expect(network.sockets).toHaveLength(1);
    expect(network.sockets[0] === early).toBe(used);
    expect(network.sockets[0]!.url).toBe('wss://pbx.test/ws');
    expect(network.requests('REGISTER')).toHaveLength(1);
  });
});

describe('a socket opened early and refused', () => {
  it('is not handed to the phone: its connect opens a socket of its own at once and registers', async () => {
    network.refuseConnections = true;
    openEarlySocket('wss://pbx.test/ws');
    const early = network.sockets[0]!;
    await until('the early socket refused', () => early.readyState === FakeWebSocket.CLOSED);
    network.refuseConnections = false;
    registrar();
    const agent = makeAgent();
    let connected = false;
    void agent.connect().then(() => (connected = true));
    await until('connected', () => connected);
    await agent.register();
    await until('registered', () => events.includes('registered'));
    expect(network.connectAttempts).toBe(2);
    expect(network.sockets).toHaveLength(1);
    expect(network.sockets[0]).not.toBe(early);
  });
});

describe('dialog subscriptions', () => {
  const confirmed = '<dialog-info><dialog id="1"><state>confirmed</state></dialog></dialog-info>';

  async function watching(
    count: number,
    answer?: (subscribe: SipText, refresh: boolean) => number,
    early = false,
    granted = 600,
  ) {
    const agent = await registeredAgent();
    const server = presenceServer(answer, early, granted);
    const notes: string[] = [];
    const subscriptions = Array.from({ length: count }, (_, i) => {
      const subscription = agent.dialogSubscription(
        `sip:${2000 + i}@pbx.test`,
        600,
        ['Accept: application/dialog-info+xml'],
        (notification: SipNotification) => notes.push(`${2000 + i} ${notification.body.length}`),
      );
      void subscription.subscribe();
      return subscription;
    });
    return { agent, server, notes, subscriptions };
  }

  it('hands every NOTIFY to the handler, the empty first one too, and sends the Accept header once', async () => {
    const { server, notes } = await watching(1);
    await until('subscribed', () => server.dialogs.size === 1);
    const [callId] = server.dialogs.keys();
    server.notify(callId!);
    server.notify(callId!, 'active;expires=600', confirmed);
    await until('two notes', () => notes.length === 2);
    expect(notes).toEqual(['2000 0', `2000 ${confirmed.length}`]);
    const subscribe = server.subscribes[0]!;
    const accepts = subscribe.headers.filter(([key]) => /^accept$/i.test(key));
    expect(accepts).toEqual([['Accept', 'application/dialog-info+xml']]);
    expect([subscribe.header('Event'), subscribe.header('Expires')]).toEqual(['dialog', '600']);
    const answers = network.log.filter(({ from, message }) => from === 0 && !message.isRequest);
    expect(answers.map(({ message }) => `${message.status} ${message.method}`)).toEqual(['200 NOTIFY', '200 NOTIFY']);
  });

  it('takes a first NOTIFY that comes before the 200 to its SUBSCRIBE, and keeps the subscription', async () => {
    const { server, notes } = await watching(3, undefined, true);
    await until('three first NOTIFYs', () => notes.length === 3);
    const answers = network.log.filter(({ from, message }) => from === 0 && !message.isRequest);
    expect(answers.map(({ message }) => `${message.status} ${message.method}`)).toEqual(Array(3).fill('200 NOTIFY'));
    for (const callId of server.dialogs.keys()) server.notify(callId, 'active;expires=600', confirmed);
    await until('three more', () => notes.length === 6);
  });

  it('paces a wave: at most the window wait for their first NOTIFY, the next go out as NOTIFYs arrive', async () => {
    const { server, notes } = await watching(subscribeWindow + 10);
    await until('first window', () => server.subscribes.length === subscribeWindow);
    await flush(50);
    expect(server.subscribes).toHaveLength(subscribeWindow);
    for (const callId of [...server.dialogs.keys()].slice(0, 10)) server.notify(callId);
    await until('the rest', () => server.subscribes.length === subscribeWindow + 10);
    for (const callId of [...server.dialogs.keys()].slice(10)) server.notify(callId);
    await until('all notified', () => notes.length === subscribeWindow + 10);
  });

  it('fails the subscribe of an address that does not parse, and gives its place in the wave to the next', async () => {
    const agent = await registeredAgent();
    const server = presenceServer();
    const failed = agent.dialogSubscription('sip:20 00@pbx.test', 600, [], () => undefined).subscribe();
    for (let i = 0; i < subscribeWindow; i++) {
      void agent.dialogSubscription(`sip:${2000 + i}@pbx.test`, 600, [], () => undefined).subscribe();
    }
    await expect(failed).rejects.toThrow('Failed to create a valid URI from "sip:20 00@pbx.test"');
    await until('a whole window sent', () => server.subscribes.length === subscribeWindow);
    await flush(50);
    expect(server.subscribes).toHaveLength(subscribeWindow);
  });

  it('never sends the SUBSCRIBE of a subscription disposed while it waited its turn', async () => {
    const { server, subscriptions } = await watching(subscribeWindow + 3);
    await until('first window', () => server.subscribes.length === subscribeWindow);
    for (const subscription of subscriptions.slice(subscribeWindow + 1)) await subscription.dispose();
    for (const callId of [...server.dialogs.keys()].slice(0, 3)) server.notify(callId);
    await until('the one left', () => server.subscribes.length === subscribeWindow + 1);
    await flush(50);
    const targets = server.subscribes.map((s) => s.firstLine.split(' ')[1]);
    expect(targets.at(-1)).toBe(`sip:${2000 + subscribeWindow}@pbx.test`);
    expect(server.subscribes).toHaveLength(subscribeWindow + 1);
  });

  it('lets the rest of a wave go after 32 s when the PBX accepts SUBSCRIBEs and sends no NOTIFY', async () => {
    vi.useFakeTimers();
    const { server } = await watching(subscribeWindow + 1);
    await until('first window', () => server.subscribes.length === subscribeWindow);
    await vi.advanceTimersByTimeAsync(31_000);
    expect(server.subscribes).toHaveLength(subscribeWindow);
    await vi.advanceTimersByTimeAsync(1500);
    expect(server.subscribes).toHaveLength(subscribeWindow + 1);
  });

  it.each<[string, (server: ReturnType<typeof presenceServer>, callId: string) => void, number]>([
    ['a NOTIFY ending it with reason deactivated', (s, id) => s.notify(id, 'terminated;reason=deactivated'), 0],
    ['a NOTIFY ending it with reason timeout', (s, id) => s.notify(id, 'terminated;reason=timeout'), 0],
    [
      'a NOTIFY ending it on probation, retry after 30 s',
      (s, id) => s.notify(id, 'terminated;reason=probation;retry-after=30'),
      30_000,
    ],
    ['no NOTIFY for a whole Expires', () => undefined, 600_000],
  ])('subscribes again in a new dialog after %s', async (_name, drop, after) => {
    vi.useFakeTimers();
    const { server, notes } = await watching(1);
    await until('subscribed', () => server.dialogs.size === 1);
    const [callId] = server.dialogs.keys();
    server.notify(callId!);
    await until('notified', () => notes.length === 1);
    await vi.advanceTimersByTimeAsync(1000);
    drop(server, callId!);
    await vi.advanceTimersByTimeAsync(after === 0 ? 50 : after - 2000);
    const initial = () => server.subscribes.filter((s) => !/;tag=/.test(s.header('To')!));
    if (after > 0) expect(initial()).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(3000);
    expect(initial()).toHaveLength(2);
    expect(initial()[1]!.header('Call-ID')).not.toBe(callId);
  });

  it('subscribes again when a refresh is answered 481', async () => {
    vi.useFakeTimers();
    const { server, notes } = await watching(1, (_subscribe, refresh) => (refresh ? 481 : 200));
    await until('subscribed', () => server.dialogs.size === 1);
    const [callId] = server.dialogs.keys();
    server.notify(callId!);
    await until('notified', () => notes.length === 1);
    // The library refreshes between half the Expires and 70 s before its end.
    await vi.advanceTimersByTimeAsync(531_000);
    const refreshes = server.subscribes.filter((s) => /;tag=/.test(s.header('To')!));
    expect(refreshes.length).toBeGreaterThanOrEqual(1);
    await vi.advanceTimersByTimeAsync(100);
    const initial = server.subscribes.filter((s) => !/;tag=/.test(s.header('To')!));
    expect(initial).toHaveLength(2);
  });

  it.each([1, 4, 5, 12, 30])('refreshes a %i s grant no sooner than half of it, nor within 5 s', async (granted) => {
    vi.useFakeTimers();
    const { server } = await watching(1, undefined, false, granted);
    await until('subscribed', () => server.dialogs.size === 1);
    const [callId] = server.dialogs.keys();
    server.notify(callId!, `active;expires=${granted}`);
    // A minute, step by step, cut short once the count shows a storm.
    for (let second = 0; second < 60 && server.subscribes.length < 30; second++) {
      await vi.advanceTimersByTimeAsync(1000);
    }
    const gaps = server.times.slice(1).map((time, i) => time - server.times[i]!);
    // The library alone refreshes 5 s before the end: at once, in a loop, for a grant of 5 s or less.
    expect(gaps.length).toBeGreaterThanOrEqual(1);
    expect(Math.min(...gaps)).toBeGreaterThanOrEqual(Math.max(granted * 500, 5000));
    expect(server.subscribes.slice(1).every((s) => /;tag=/.test(s.header('To')!))).toBe(true);
  });

  it.each<[string, (server: ReturnType<typeof presenceServer>) => void, (s: SipText, refresh: boolean) => number]>([
    ['the first SUBSCRIBE is refused', () => undefined, () => 403],
    [
      'a NOTIFY ends it with reason rejected',
      (s) => s.notify([...s.dialogs.keys()][0]!, 'terminated;reason=rejected'),
      () => 200,
    ],
  ])('ends for good when %s', async (_name, end, answer) => {
    vi.useFakeTimers();
    const { server } = await watching(1, answer);
    await until('answered', () => server.subscribes.length === 1);
    await vi.advanceTimersByTimeAsync(10);
    end(server);
    await vi.advanceTimersByTimeAsync(400_000);
    expect(server.subscribes).toHaveLength(1);
  });

  const without = (name: string) => (lines: string[]) => lines.filter((line) => !line.startsWith(`${name}:`));
  const replacing = (name: string, value: string) => (lines: string[]) =>
    lines.map((line) => (line.startsWith(`${name}:`) ? `${name}: ${value}` : line));
  it.each<[string, number, (lines: string[]) => string[], string?]>([
    ['without an Event header', 400, without('Event')],
    ['of another event package', 489, replacing('Event', 'presence')],
    ['with an Event id the SUBSCRIBE did not have', 489, replacing('Event', 'dialog;id=7')],
    ['without a Subscription-State', 400, without('Subscription-State')],
    ['with an unknown subscription state', 400, replacing('Subscription-State', 'bogus;expires=600')],
    ['whose body is no XML', 200, (lines) => lines, '<dialog-info <<< \u0000'],
    ['whose body is of another type', 200, replacing('Content-Type', 'text/plain'), 'hello'],
  ])('answers a NOTIFY %s with %i and keeps the subscription', async (_name, status, edit, body = '') => {
    const { server, notes } = await watching(1);
    await until('subscribed', () => server.dialogs.size === 1);
    const [callId] = server.dialogs.keys();
    server.notify(callId!);
    await until('notified', () => notes.length === 1);
    server.notify(callId!, 'active;expires=600', body, edit);
    server.notify(callId!, 'active;expires=600', confirmed);
    await until('the next NOTIFY', () => notes.at(-1) === `2000 ${confirmed.length}`);
    const answers = network.log.filter(({ from, message }) => from === 0 && !message.isRequest);
    expect(answers.map(({ message }) => message.status)).toEqual([200, status, 200]);
    expect(server.subscribes).toHaveLength(1);
  });

  it('hands the body of a NOTIFY that ends the subscription to the handler', async () => {
    const { server, notes } = await watching(1);
    await until('subscribed', () => server.dialogs.size === 1);
    const [callId] = server.dialogs.keys();
    server.notify(callId!);
    server.notify(callId!, 'terminated;reason=noresource', confirmed);
    await until('two notes', () => notes.length === 2);
    expect(notes).toEqual(['2000 0', `2000 ${confirmed.length}`]);
  });

  it('unsubscribes on dispose, and a NOTIFY that still comes is answered and dropped', async () => {
    const { server, notes, subscriptions } = await watching(1);
    await until('subscribed', () => server.dialogs.size === 1);
    const [callId] = server.dialogs.keys();
    server.notify(callId!);
    await until('notified', () => notes.length === 1);
    await subscriptions[0]!.dispose();
    await until('unsubscribed', () => server.subscribes.length === 2);
    expect(server.subscribes[1]!.header('Expires')).toBe('0');
    server.notify(callId!, 'active;expires=600', confirmed);
    await flush(50);
    expect(notes).toHaveLength(1);
  });

  /**
   * Digest authentication in front of the presence server, as the account's proxy does it: a SUBSCRIBE without valid
   * credentials is challenged 407 with a new nonce (stale when it carried credentials). A nonce is taken again with a
   * higher count when `reusable`, else only once.
   */
  function digestGate(reusable: boolean) {
    const counts = new Map<string, number>();
    const challenged: SipText[] = [];
    const md5 = (text: string) => createHash('md5').update(text).digest('hex');
    const valid = (message: SipText, credentials: string): boolean => {
      const fields = Object.fromEntries([...credentials.matchAll(/(\w+)="?([^",]*)"?/g)].map((m) => [m[1], m[2]]));
      const used = counts.get(fields.nonce ?? '');
      const count = parseInt(fields.nc ?? '', 16);
      if (used === undefined || !(count > used) || (!reusable && used > 0)) return false;
      const ha1 = md5('1101:pbx.test:secret');
      const ha2 = md5(`SUBSCRIBE:${fields.uri}`);
      const expected = md5(`${ha1}:${fields.nonce}:${fields.nc}:${fields.cnonce}:auth:${ha2}`);
      if (fields.response !== expected || fields.uri !== message.firstLine.split(' ')[1]) return false;
      counts.set(fields.nonce!, count);
      return true;
    };
    const inner = network.server;
    network.server = (message, from) => {
      if (!message.isRequest || message.method !== 'SUBSCRIBE') return inner(message, from);
      const credentials = message.header('Proxy-Authorization');
      if (credentials !== undefined && valid(message, credentials)) return inner(message, from);
      challenged.push(message);
      const nonce = `n${counts.size + 1}`;
      counts.set(nonce, 0);
      const stale = credentials === undefined ? '' : ', stale=true';
      const challenge = `Proxy-Authenticate: Digest realm="pbx.test", nonce="${nonce}", qop="auth"${stale}`;
      from.deliver(message.reply(407, [challenge]));
      return true;
    };
    return { challenged };
  }

  it.each<[string, boolean, number]>([
    ['answers the challenge ahead once one was seen, counting the nonce on', true, 1],
    ['falls back to a challenge per SUBSCRIBE at the first reused nonce the PBX refuses', false, 5],
  ])('%s', async (_name, reusable, challenges) => {
    const agent = await registeredAgent();
    const server = presenceServer();
    const gate = digestGate(reusable);
    const subscribe = (user: number) => {
      const subscription = agent.dialogSubscription(`sip:${user}@pbx.test`, 600, [], () => undefined);
      void subscription.subscribe();
    };
    subscribe(2000);
    await until('the first accepted', () => server.dialogs.size === 1);
    for (const user of [2001, 2002, 2003, 2004]) {
      subscribe(user);
      await until(`${user} accepted`, () => server.dialogs.size === user - 1999);
    }
    // The gate challenges what it does not take: every subscription was accepted, no more often than expected.
    expect(gate.challenged).toHaveLength(challenges);
    const counts = server.subscribes.map((s) => /nc=(\w+)/.exec(s.header('Proxy-Authorization') ?? '')?.[1]);
    if (reusable) expect(counts).toEqual(['00000001', '00000002', '00000003', '00000004', '00000005']);
  });
});
