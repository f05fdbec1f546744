import { C, UA } from 'jssip';
import type { IncomingRTCSessionEvent, RTCSessionEvent } from 'jssip/lib/UA';
import type { RTCSession } from 'jssip/lib/RTCSession';
import type { IncomingRequest, IncomingResponse } from 'jssip/lib/SIPMessage';
import { DialogSubscriptions } from './dialog-subscriptions';
import { holdSession } from './jssip-hold';
import { manageConnection } from './jssip-connection';
import { keepFirstAnswer } from './jssip-forks';
import { JsSipLeg } from './jssip-leg';
import { releaseEnded } from './jssip-release';
import { logger } from '../shared/log';
import { mediaConnectTimeoutMs, whenMediaNeverConnects } from '../media/media-connect-timeout';
import {
  answerWithoutMedia,
  callFailed,
  callMediaFailed,
  callNotAnswered,
  holdInProgress,
  noCodecInCommon,
  noRoomForCall,
  notAKey,
} from '../shared/messages';
import { closeMicrophone } from '../media/microphone';
import { offersUsableAudio } from './offer-codecs';
import type { SipAgent, SipAgentOptions, SipNotification, SipSession } from '../shared/sip-agent';
import { SipSocket } from './notify-order';

/** An incoming call nobody answers is ended with 480 after this. */
const ringTimeoutMs = 60_000;
/** Registration lifetime asked of the registrar. */
const registerExpiresSeconds = 600;
const dtmfKey = /^[0-9A-D#*,]$/i;

/** A NOTIFY of the `refer` event package: the progress of a transfer. */
function isReferNotify(request: IncomingRequest): boolean {
  const event = request.hasHeader('Event') ? request.getHeader('Event') : '';
  return /^\s*refer\s*(;|$)/i.test(event);
}

/** The library's cause of a call that failed before it was placed or answered, in the user's words. */
function failureText(cause: string): string {
  switch (cause) {
    case C.causes.CONNECTION_ERROR:
      return callFailed.connection;
    case C.causes.WEBRTC_ERROR:
    case C.causes.BAD_MEDIA_DESCRIPTION:
    case C.causes.INCOMPATIBLE_SDP:
    case C.causes.MISSING_SDP:
      return callFailed.media;
    case C.causes.CANCELED:
      return callFailed.cancelled;
    case C.causes.REQUEST_TIMEOUT:
      return callFailed.timeout;
    default:
      return callFailed.other;
  }
}

/** What the library tells of a session's end. */
interface SessionEnd {
  message?: IncomingRequest | IncomingResponse | null;
  originator?: string;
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
 * - a second 2xx from another branch of a forked INVITE ends that branch alone (the library would hang up the first);
 * - an ended session leaves the library's list, also after an answer without usable SDP (see `releaseEnded`), and
 *   such an answer is reported with a text that says so;
 * - an incoming call whose offer has no voice codec the browser takes is answered 488 when the user answers it;
 * - hold and unhold always end in a hold-outcome report, and a refused re-INVITE keeps the call (the library would
 *   end it);
 * - every peer connection gets the phone's ICE list;
 * - a call whose media fails, or has not connected in time after the answer, is ended as failed (see
 *   `endOnMediaFailure`);
 * - REGISTER is the adapter's own (see `manageConnection`): sent only when asked and never retried by itself, so the
 *   phone's back-off rules every failure (a 423 and a 2xx without our Contact included); at most one in flight,
 *   attempts at least two seconds apart; reconnection after a loss is the adapter's too (first attempt at once, then
 *   a fixed delay, a fixed number of attempts);
 * - every frame from the server passes through our own socket ({@link SipSocket}) before the library's parser:
 *   oversized frames are refused there, nothing the library throws on a frame escapes, and a subscription's first
 *   NOTIFY waits behind the 200 to its SUBSCRIBE;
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
  const connection = manageConnection(ua, socket, options, registerExpiresSeconds);
  const subscriptions = new DialogSubscriptions(ua);
  const legs = new Map<RTCSession, JsSipLeg>();
  /** Sessions refused or disposed on arrival: the phone hears nothing more of them. */
  const dropped = new WeakSet<RTCSession>();
  const holdPending = new Set<RTCSession>();
  /** The NOTIFY handler of each session's latest transfer; it stays with the session. */
  const transferNotify = new WeakMap<RTCSession, (request: IncomingRequest) => void>();
  /** Sessions ended because their media failed for good. */
  const mediaFailed = new WeakSet<RTCSession>();

  const live = (raw: RTCSession): boolean => legs.has(raw) && !dropped.has(raw);
  const rawOf = (session: SipSession): RTCSession => (session as JsSipLeg).raw;
  const iceServers = () => options.mediaOptions.peerConnectionConfiguration.iceServers;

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

  /**
   * Turns away a REFER before the library answers it 202 and places a call of its own, and takes the NOTIFYs of our
   * own transfers out of the library's hands.
   */
  const takeReferRequests = (raw: RTCSession) => {
    const owner = raw as unknown as RequestOwner;
    const receive = owner.receiveRequest.bind(raw);
    owner.receiveRequest = (request) => {
      const reply = (code: number) => (request as unknown as { reply(code: number): void }).reply(code);
      if (request.method === 'REFER') reply(603);
      else if (request.method === 'NOTIFY' && isReferNotify(request)) {
        // Every NOTIFY of our transfer is answered 200 and handed on, also those after its outcome: the library
        // forgets the subscription at the first final status and would answer the rest 481.
        reply(200);
        transferNotify.get(raw)?.(request);
      } else receive(request);
    };
  };

  /** Calls `use` with the session's peer connection: now when it exists, else once the library makes it. */
  const withPeerConnection = (raw: RTCSession, use: (pc: RTCPeerConnection) => void) => {
    if (raw.connection) use(raw.connection as RTCPeerConnection);
    else raw.once('peerconnection', ({ peerconnection }) => use(peerconnection as RTCPeerConnection));
  };

  /** Ends ICE gathering at the phone's time-out: the offer or answer goes out with the candidates found so far. */
  const limitGathering = (raw: RTCSession) => {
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

  /** Ends a call whose media is of no use (BYE, or CANCEL before an answer); it is reported as failed. */
  const endForFailedMedia = (raw: RTCSession, what: string) => {
    if (!live(raw) || raw.isEnded()) return;
    logger.warn(`${what}; ending the call`);
    mediaFailed.add(raw);
    try {
      raw.terminate();
    } catch (failure) {
      logger.warn('could not end a call whose media failed', failure);
    }
  };

  /**
   * A call whose media cannot connect, or lost it for good (ICE or DTLS `failed`; `disconnected` may pass), carries no
   * sound whatever the signalling says: it is ended as failed. So is an answered call whose media has not connected
   * within {@link mediaConnectTimeoutMs}, which the engine may never report as failed.
   */
  const endOnMediaFailure = (raw: RTCSession) => {
    withPeerConnection(raw, (pc) => {
      pc.addEventListener('connectionstatechange', () => {
        if (pc.connectionState === 'failed') endForFailedMedia(raw, 'the media of a call failed');
      });
    });
    raw.on('accepted', () =>
      withPeerConnection(raw, (pc) => {
        const stop = whenMediaNeverConnects(pc, mediaConnectTimeoutMs, () =>
          endForFailedMedia(raw, `the media of a call did not connect within ${mediaConnectTimeoutMs / 1000} s`),
        );
        raw.on('ended', stop);
        raw.on('failed', stop);
      }),
    );
  };

  const wire = (raw: RTCSession, leg: JsSipLeg) => {
    takeReferRequests(raw);
    withPeerConnection(raw, (pc) => leg.attach(pc));
    limitGathering(raw);
    endOnMediaFailure(raw);
    // An INVITE that would replace this call is refused, as any new call during a call is.
    raw.on('replaces', ({ reject }: { reject(): void }) => reject());
    raw.on('accepted', () => {
      if (live(raw)) reports.established(leg);
    });
    const finish = ({ message, originator, cause }: SessionEnd) => {
      releaseEnded(raw);
      const wasLive = live(raw);
      legs.delete(raw);
      holdPending.delete(raw);
      if (!wasLive) return;
      if (message && 'method' in message && message.method === 'CANCEL') {
        reports.cancelled(leg, message.hasHeader('Reason') ? message.getHeader('Reason') : undefined);
      }
      // The far end answered our INVITE with no SDP, or with SDP the peer connection refused.
      const unusableAnswer = !leg.incoming && originator === 'remote' && cause === C.causes.BAD_MEDIA_DESCRIPTION;
      // Only an outgoing INVITE gets a final response that ends the session.
      const status = originator === 'remote' && message && 'status_code' in message ? message.status_code : 0;
      reports.ended(
        leg,
        mediaFailed.has(raw) ? callMediaFailed : unusableAnswer ? answerWithoutMedia : undefined,
        status >= 300 ? status : undefined,
      );
    };
    raw.on('ended', finish);
    raw.on('failed', finish);
  };

  ua.on('newRTCSession', (event: RTCSessionEvent) => {
    const raw = event.session;
    if (event.originator === 'local') {
      keepFirstAnswer(raw);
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

  /**
   * Ends every session here and now, for a connection that is gone: its peer connection closed, its microphone
   * stopped, its place freed, and the phone hears no more of it. With the transport down whatever the library would
   * send for it (BYE, CANCEL, 480) fails at once, so nothing is left to go out when the connection returns.
   */
  const endEverySessionHere = () => {
    for (const raw of [...legs.keys()]) {
      drop(raw);
      try {
        if (!raw.isEnded()) raw.terminate();
      } catch (failure) {
        logger.warn('could not end a session after the connection was lost', failure);
      }
    }
  };
  // The library keeps its sessions over a lost connection, media and microphone running; the phone has already let
  // them go (the loss is reported first). Its transport reports a disconnection also when it is closed while already
  // down, so `disconnect` without a connection ends every session here too.
  ua.on('disconnected', endEverySessionHere);

  const settleWhenSent = (raw: RTCSession, until: 'sending' | 'accepted'): Promise<void> =>
    new Promise((resolve, reject) => {
      raw.on(until, () => resolve());
      raw.on('failed', ({ originator, cause }) => {
        // Hung up here before the INVITE left: nothing failed.
        if (originator === 'local' && cause === C.causes.CANCELED) resolve();
        else reject(new Error(failureText(cause)));
      });
    });

  /**
   * Handlers that close a session's microphone when the session ends: the phone opened it, and the library leaves a
   * stream it was given open.
   */
  const closingMicrophone = (microphone: MediaStream) => {
    const close = () => closeMicrophone(microphone);
    return { ended: close, failed: close };
  };

  return {
    connect: () => connection.connect(),
    isConnected: () => connection.isConnected(),
    register: () => connection.register(),
    unregister: () => connection.unregister(),
    // With a connection the library ends each session with BYE, CANCEL or 480; without one, see `endEverySessionHere`.
    disconnect: () => connection.disconnect(() => subscriptions.closeAll()),

    call(target, media, onProgress): Promise<void> {
      let raw: RTCSession;
      try {
        const open = [...legs.keys()].filter((other) => !other.isEnded());
        if (open.length >= options.maxSessions) throw new Error(noRoomForCall);
        raw = ua.call(target, {
          mediaStream: media.microphone,
          pcConfig: { iceServers: iceServers() },
          // Attached before the session is reported, which may end it at once.
          eventHandlers: closingMicrophone(media.microphone),
        });
      } catch (failure) {
        closeMicrophone(media.microphone);
        throw failure;
      }
      raw.on('progress', ({ originator, response }: { originator: string; response: IncomingResponse }) => {
        if (originator !== 'remote' || !live(raw)) return;
        onProgress({ status: response.status_code, body: response.body || '' });
      });
      return settleWhenSent(raw, 'sending');
    },

    answer(session, media): Promise<void> {
      const raw = rawOf(session);
      // The library would answer with the audio refused and never finish gathering for it: the call would ring on.
      const offer = (raw as unknown as { _request?: { body?: string } })._request?.body;
      if (offer && !offersUsableAudio(offer)) {
        closeMicrophone(media.microphone);
        raw.terminate({ status_code: 488 });
        throw new Error(noCodecInCommon);
      }
      const answered = settleWhenSent(raw, 'accepted');
      try {
        raw.answer({ mediaStream: media.microphone, pcConfig: { iceServers: iceServers() } });
      } catch (failure) {
        closeMicrophone(media.microphone);
        throw failure;
      }
      const closing = closingMicrophone(media.microphone);
      raw.on('ended', closing.ended);
      raw.on('failed', closing.failed);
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
      if (!dtmfKey.test(key)) throw new Error(notAKey(key));
      if (!rawOf(session).isEstablished()) throw new Error(callNotAnswered);
      rawOf(session).sendInfo('application/dtmf-relay', `Signal=${key}\r\nDuration=2000`);
      return Promise.resolve();
    },

    transfer(session, target, handlers): Promise<void> {
      const raw = rawOf(session);
      if (!raw.isEstablished()) throw new Error(callNotAnswered);
      // Each NOTIFY has been answered 200 when it gets here.
      transferNotify.set(raw, (request) => {
        const notification: SipNotification = { body: request.body || '', accept: () => Promise.resolve() };
        handlers.onNotify(notification);
      });
      // Attended: the consult leg's far end, with Replaces naming that dialog.
      const to = typeof target === 'string' ? target : rawOf(target).remote_identity.uri;
      raw.refer(to, {
        ...(typeof target === 'string' ? {} : { replaces: rawOf(target) }),
        eventHandlers: { requestFailed: () => handlers.onReject() },
      } as Parameters<RTCSession['refer']>[1]);
      return Promise.resolve();
    },

    dialogSubscription: (target, expiresSeconds, extraHeaders, onNotify) =>
      subscriptions.make(target, expiresSeconds, extraHeaders, onNotify),
  };

  function setHold(session: SipSession, held: boolean): Promise<void> {
    const raw = rawOf(session);
    if (holdPending.has(raw)) return Promise.reject(new Error(holdInProgress));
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
