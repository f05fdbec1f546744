import { UA } from 'jssip';
import type { IncomingRTCSessionEvent, RTCSessionEvent } from 'jssip/lib/UA';
import type { RTCSession } from 'jssip/lib/RTCSession';
import type { IncomingRequest, IncomingResponse } from 'jssip/lib/SIPMessage';
import { DialogSubscriptions } from './dialog-subscriptions';
import { holdSession } from './jssip-hold';
import { JsSipLeg } from './jssip-leg';
import { logger } from './log';
import type { SipAgent, SipAgentOptions, SipNotification, SipSession } from './sip-agent';
import { SipSocket } from './notify-order';

/** The WebSocket must open within this, or connect fails. */
const connectTimeoutMs = 5000;
/** An incoming call nobody answers is ended with 480 after this. */
const ringTimeoutMs = 60_000;
/** The library closes the WebSocket at most this long after `stop` (it waits 2 s for open transactions). */
const closeTimeoutMs = 3000;
/** Registration lifetime asked of the registrar. */
const registerExpiresSeconds = 600;
const dtmfKey = /^[0-9A-D#*,]$/i;

/** The library's transport, of which the adapter takes over reconnecting. */
interface Transport {
  connect(): void;
  disconnect(): void;
  isConnected(): boolean;
  _reconnect(): void;
}

/** The library's registrator: one REGISTER at a time, refreshed by itself. */
interface Registrator {
  register(): void;
  unregister(): void;
}

interface DisconnectEvent {
  error: boolean;
  code?: number;
}

interface RegistrationFailure {
  response: IncomingResponse | null;
  cause?: string;
}

/** A request on its way to a session; replaced per session to turn away a far-end REFER before the library's 202. */
interface RequestOwner {
  receiveRequest(request: IncomingRequest): void;
}

/**
 * The SIP library (JsSIP) behind {@link SipAgent}, with its traps closed:
 * - a session refused or disposed when it is reported new leaves nothing behind and reports nothing more;
 * - a registration that died with the connection is not reported as "unregistered" behind the phone's back;
 * - a REFER from the far end is refused with 603 (the library would answer 202 and place the call);
 * - hold and unhold always end in a hold-outcome report, and a refused re-INVITE keeps the call (the library would
 *   end it);
 * - every peer connection gets the phone's ICE list;
 * - the library registers only when asked and never retries by itself: the phone's back-off rules; reconnection
 *   after a loss is the adapter's (first attempt at once, then a fixed delay, a fixed number of attempts);
 * - every frame from the server passes through our own socket ({@link SipSocket}) before the library's parser, which
 *   also keeps a subscription's first NOTIFY behind the 200 to its SUBSCRIBE;
 * - the library's own debug output stays off; the adapter logs what matters through our logger.
 */
export function createSipAgent(options: SipAgentOptions): SipAgent {
  const { reports } = options;
  const socket = new SipSocket(options.server);
  const ua = new UA({
    sockets: [socket],
    uri: options.aor,
    authorization_user: options.authorizationUser,
    password: options.password,
    ...(options.displayName ? { display_name: options.displayName } : {}),
    register: false,
    register_expires: registerExpiresSeconds,
    session_timers: false,
    // Our own ring timer ends an unanswered call with 480, not the library's 408.
    no_answer_timeout: 24 * 3600,
  });
  const transport = (ua as unknown as { transport: Transport }).transport;
  const registrator = ua.registrator() as unknown as Registrator;
  const subscriptions = new DialogSubscriptions(ua);
  const legs = new Map<RTCSession, JsSipLeg>();
  /** Sessions refused or disposed on arrival: the phone hears nothing more of them. */
  const dropped = new WeakSet<RTCSession>();
  const holdPending = new Set<RTCSession>();
  let registration: 'initial' | 'registered' | 'unregistered' = 'initial';
  /** The phone asked to be registered: reconnections register again. */
  let wantRegistered = false;
  let connected = false;
  let closing = false;
  let reconnectAttempts = 0;
  let reconnectTimer: ReturnType<typeof setTimeout> | undefined;
  let keepAliveTimer: ReturnType<typeof setInterval> | undefined;
  let watchingOnline = false;
  /** Set once a connect succeeded: only then is a loss followed by reconnection. */
  let wantConnection = false;

  const live = (raw: RTCSession): boolean => legs.has(raw) && !dropped.has(raw);
  const rawOf = (session: SipSession): RTCSession => (session as JsSipLeg).raw;
  const iceServers = () => options.mediaOptions.peerConnectionConfiguration.iceServers;
  const closeError = () => {
    const close = socket.lastClose;
    return new Error(`WebSocket closed ${options.server} (code: ${close?.code ?? 1006})`);
  };

  // Reconnection

  transport._reconnect = () => {
    if (closing || !wantConnection) return;
    reconnectAttempts += 1;
    if (reconnectAttempts > options.reconnectionAttempts) {
      logger.warn(`no connection to ${options.server} after ${options.reconnectionAttempts} attempts`);
      return;
    }
    const delay = reconnectAttempts === 1 ? 0 : options.reconnectionDelaySeconds * 1000;
    clearTimeout(reconnectTimer);
    reconnectTimer = setTimeout(() => {
      reconnectTimer = undefined;
      if (!closing && !transport.isConnected()) transport.connect();
    }, delay);
  };
  const onOnline = () => {
    if (closing || !wantConnection || transport.isConnected()) return;
    clearTimeout(reconnectTimer);
    reconnectTimer = undefined;
    reconnectAttempts = 0;
    transport.connect();
  };

  ua.on('connected', () => {
    const reconnected = wantConnection;
    connected = true;
    wantConnection = true;
    reconnectAttempts = 0;
    clearInterval(keepAliveTimer);
    keepAliveTimer = setInterval(() => socket.send('\r\n\r\n'), options.keepAliveSeconds * 1000);
    if (reconnected && wantRegistered) registerThroughGuard();
  });

  ua.on('disconnected', (event: DisconnectEvent) => {
    clearInterval(keepAliveTimer);
    keepAliveTimer = undefined;
    if (!connected) return;
    connected = false;
    // The registrar forgets a registration with its connection; it is not reported as "unregistered".
    registration = 'unregistered';
    if (event.error) logger.warn('connection lost', closeError().message);
    reports.connectionLost(event.error ? closeError() : undefined);
  });

  // Registration

  const registerThroughGuard = () => {
    if (options.registerGuard()) return;
    registrator.register();
  };

  ua.on('registered', () => {
    registration = 'registered';
    reports.registered();
  });

  ua.on('unregistered', () => {
    if (!ua.isConnected()) {
      registration = 'unregistered';
      return;
    }
    if (registration === 'unregistered') return;
    registration = 'unregistered';
    reports.unregistered();
  });

  ua.on('registrationFailed', (event) => {
    const { response, cause } = event as RegistrationFailure;
    // A REGISTER that dies with the connection: the loss is reported, and the reconnection registers again.
    if (!ua.isConnected()) return;
    logger.warn('REGISTER failed', response ? response.status_code : cause);
    if (registration !== 'unregistered') {
      registration = 'unregistered';
      reports.unregistered();
    }
    options.registerRejected({
      // No answer counts as 408, a transport failure as 503.
      status: response?.status_code ?? (cause === 'Request Timeout' ? 408 : 503),
      header: (name) => (response?.hasHeader(name) ? response.getHeader(name) : undefined),
    });
  });

  // Sessions

  const legFor = (raw: RTCSession, request?: IncomingRequest): JsSipLeg => {
    let leg = legs.get(raw);
    if (!leg) {
      const made: JsSipLeg = new JsSipLeg(raw, request, () => options.remoteAudio(made));
      leg = made;
      legs.set(raw, leg);
    }
    return leg;
  };

  /** Turns away a REFER before the library answers it 202 and places a call of its own. */
  const refuseReferrals = (raw: RTCSession) => {
    const owner = raw as unknown as RequestOwner;
    const receive = owner.receiveRequest.bind(raw);
    owner.receiveRequest = (request) => {
      if (request.method === 'REFER') (request as unknown as { reply(code: number): void }).reply(603);
      else receive(request);
    };
  };

  /** Ends ICE gathering at the phone's time-out: the offer or answer goes out with the candidates found so far. */
  const limitGathering = (raw: RTCSession, leg: JsSipLeg) => {
    let gatheringSince = 0;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const watch = (pc: RTCPeerConnection) => {
      leg.attach(pc);
      pc.addEventListener('icegatheringstatechange', () => {
        if (pc.iceGatheringState === 'gathering') gatheringSince = Date.now();
        if (pc.iceGatheringState === 'complete') clearTimeout(timer);
      });
    };
    if (raw.connection) watch(raw.connection as RTCPeerConnection);
    raw.on('peerconnection', ({ peerconnection }) => watch(peerconnection as RTCPeerConnection));
    raw.on('icecandidate', ({ ready }) => {
      if (timer !== undefined) return;
      const left = options.mediaOptions.iceGatheringTimeout - (Date.now() - (gatheringSince || Date.now()));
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
  };

  const wire = (raw: RTCSession, leg: JsSipLeg) => {
    refuseReferrals(raw);
    limitGathering(raw, leg);
    // An INVITE that would replace this call is refused, as any new call during a call is.
    raw.on('replaces', ({ reject }: { reject(): void }) => reject());
    raw.on('accepted', () => {
      if (live(raw)) reports.established(leg);
    });
    const finish = ({ message }: { message?: IncomingRequest | IncomingResponse | null }) => {
      const wasLive = live(raw);
      legs.delete(raw);
      holdPending.delete(raw);
      if (!wasLive) return;
      if (message && 'method' in message && message.method === 'CANCEL') {
        reports.cancelled(leg, message.hasHeader('Reason') ? message.getHeader('Reason') : undefined);
      }
      reports.ended(leg);
    };
    raw.on('ended', finish);
    raw.on('failed', finish);
  };

  ua.on('newRTCSession', (event: RTCSessionEvent) => {
    const raw = event.session;
    if (event.originator === 'local') {
      const leg = legFor(raw);
      wire(raw, leg);
      reports.newSession(leg);
      return;
    }
    const { request } = event as IncomingRTCSessionEvent;
    if ([...legs.keys()].filter((other) => !other.isEnded()).length >= options.maxSessions) {
      dropped.add(raw);
      raw.terminate({ status_code: 486 });
      return;
    }
    const leg = legFor(raw, request);
    wire(raw, leg);
    const ringTimer = setTimeout(() => {
      if (raw.status === raw.C.STATUS_WAITING_FOR_ANSWER) raw.terminate({ status_code: 480 });
    }, ringTimeoutMs);
    raw.on('accepted', () => clearTimeout(ringTimer));
    raw.on('failed', () => clearTimeout(ringTimer));
    reports.newSession(leg);
    if (live(raw)) reports.incomingRinging(leg);
  });

  /** Takes a session out of the live count and out of every report. */
  const drop = (raw: RTCSession) => {
    dropped.add(raw);
    legs.delete(raw);
  };

  const settleWhenSent = (raw: RTCSession, until: 'sending' | 'accepted'): Promise<void> =>
    new Promise((resolve, reject) => {
      let mediaFailure: unknown;
      raw.on('getusermediafailed', (failure: unknown) => (mediaFailure = failure));
      raw.on(until, () => resolve());
      raw.on('failed', ({ cause }) => reject(mediaFailure ?? new Error(cause)));
    });

  return {
    connect(): Promise<void> {
      if (transport.isConnected()) return Promise.resolve();
      closing = false;
      if (!watchingOnline && typeof window !== 'undefined') {
        window.addEventListener('online', onOnline);
        watchingOnline = true;
      }
      return new Promise((resolve, reject) => {
        const done = (failure?: Error) => {
          clearTimeout(timer);
          ua.off('connected', opened);
          ua.off('disconnected', closed);
          if (!failure) return resolve();
          // A failed connect is not retried: stop the attempt and any reconnection.
          if (!wantConnection) transport.disconnect();
          reject(failure);
        };
        const opened = () => done();
        const closed = () => done(closeError());
        const timer = setTimeout(
          () => done(new Error(`WebSocket ${options.server} did not open within ${connectTimeoutMs / 1000} s`)),
          connectTimeoutMs,
        );
        ua.on('connected', opened);
        ua.on('disconnected', closed);
        if (ua.status === UA.C.STATUS_INIT) ua.start();
        else transport.connect();
      });
    },

    isConnected: () => transport.isConnected(),

    register(): Promise<void> {
      wantRegistered = true;
      registerThroughGuard();
      return Promise.resolve();
    },

    unregister(): Promise<void> {
      wantRegistered = false;
      registrator.unregister();
      return Promise.resolve();
    },

    disconnect(): Promise<void> {
      closing = true;
      wantRegistered = false;
      clearTimeout(reconnectTimer);
      reconnectTimer = undefined;
      if (watchingOnline) window.removeEventListener('online', onOnline);
      watchingOnline = false;
      subscriptions.closeAll();
      if (!transport.isConnected()) {
        transport.disconnect();
        return Promise.resolve();
      }
      return new Promise((resolve) => {
        const timer = setTimeout(finished, closeTimeoutMs);
        function finished() {
          clearTimeout(timer);
          ua.off('disconnected', finished);
          resolve();
        }
        ua.on('disconnected', finished);
        ua.stop();
      });
    },

    call(target, media, onProgress): Promise<void> {
      const open = [...legs.keys()].filter((raw) => !raw.isEnded());
      if (open.length >= options.maxSessions) throw new Error('Maximum number of sessions already exists.');
      const raw = ua.call(target, {
        mediaConstraints: media.constraints,
        pcConfig: { iceServers: iceServers() },
      });
      raw.on('progress', ({ originator, response }: { originator: string; response: IncomingResponse }) => {
        if (originator !== 'remote' || !live(raw)) return;
        onProgress({ status: response.status_code, body: response.body || '' });
      });
      return settleWhenSent(raw, 'sending');
    },

    answer(session, media): Promise<void> {
      const raw = rawOf(session);
      const answered = settleWhenSent(raw, 'accepted');
      raw.answer({ mediaConstraints: media.constraints, pcConfig: { iceServers: iceServers() } });
      return answered;
    },

    decline(session): void {
      rawOf(session).terminate({ status_code: 480 });
    },

    refuse(session): void {
      const raw = rawOf(session);
      drop(raw);
      try {
        raw.terminate({ status_code: 486 });
      } catch (failure) {
        logger.warn('could not refuse a call', failure);
      }
    },

    dispose(session): void {
      const raw = rawOf(session);
      drop(raw);
      try {
        if (!raw.isEnded()) raw.terminate();
      } catch (failure) {
        logger.warn('could not drop a session', failure);
      }
    },

    hangup(session): Promise<void> {
      const raw = rawOf(session);
      if (!raw.isEnded()) raw.terminate();
      return Promise.resolve();
    },

    hold: (session) => setHold(session, true),
    unhold: (session) => setHold(session, false),

    mute(session): void {
      const raw = rawOf(session);
      if (raw.isEstablished()) raw.mute({ audio: true });
    },

    unmute(session): void {
      const raw = rawOf(session);
      if (raw.isEstablished()) raw.unmute({ audio: true });
    },

    isMuted: (session) => rawOf(session).isMuted().audio === true,

    sendDtmf(session, key): Promise<void> {
      if (!dtmfKey.test(key)) throw new Error('Invalid DTMF tone.');
      rawOf(session).sendInfo('application/dtmf-relay', `Signal=${key}\r\nDuration=2000`);
      return Promise.resolve();
    },

    transfer(session, target, handlers): Promise<void> {
      const raw = rawOf(session);
      const notify = ({ request }: { request: IncomingRequest }) => {
        const notification: SipNotification = { body: request.body || '', accept: () => Promise.resolve() };
        handlers.onNotify(notification);
      };
      if (!raw.isEstablished()) throw new Error('The call is not established.');
      // Attended: the consult leg's far end, with Replaces naming that dialog.
      const to = typeof target === 'string' ? target : rawOf(target).remote_identity.uri;
      raw.refer(to, {
        ...(typeof target === 'string' ? {} : { replaces: rawOf(target) }),
        eventHandlers: {
          requestFailed: () => handlers.onReject(),
          trying: notify,
          progress: notify,
          accepted: notify,
          failed: notify,
        },
      } as Parameters<RTCSession['refer']>[1]);
      return Promise.resolve();
    },

    dialogSubscription: (target, expiresSeconds, extraHeaders, onNotify) =>
      subscriptions.make(target, expiresSeconds, extraHeaders, onNotify),
  };

  function setHold(session: SipSession, held: boolean): Promise<void> {
    const raw = rawOf(session);
    if (holdPending.has(raw)) return Promise.reject(new Error('A hold request is already in progress.'));
    const report = (outcome: boolean) => {
      holdPending.delete(raw);
      const leg = legs.get(raw);
      if (leg && live(raw)) reports.holdOutcome(leg, outcome);
    };
    // Nothing to send when the wish already holds; the outcome is reported all the same.
    if (raw.isOnHold().local === held) {
      queueMicrotask(() => report(held));
      return Promise.resolve();
    }
    holdPending.add(raw);
    try {
      holdSession(raw, held, report);
    } catch (failure) {
      holdPending.delete(raw);
      return Promise.reject(failure);
    }
    return Promise.resolve();
  }
}
