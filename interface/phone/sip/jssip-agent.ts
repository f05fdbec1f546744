import { UA } from 'jssip';
import type { IncomingRTCSessionEvent, RTCSessionEvent } from 'jssip/lib/UA';
import type { RTCSession } from 'jssip/lib/RTCSession';
import { logger } from '../shared/log';
import { callNotAnswered, notAKey } from '../shared/messages';
import type { SipAgent, SipAgentOptions, SipSession } from '../shared/sip-agent';
import { reportEnd, type SessionEnd } from './call-outcome';
import { answerCall, endWhenUnanswered, placeCall } from './calls';
import { DialogSubscriptions } from './dialog-subscriptions';
import { manageConnection } from './jssip-connection';
import { keepFirstAnswer } from './jssip-forks';
import type { JsSipLeg } from './jssip-leg';
import { releaseEnded } from './jssip-release';
import { SipSocket } from './notify-order';
import { limitGathering, whenMediaFails, withPeerConnection } from './peer-connection';
import { PendingHolds } from './pending-holds';
import { rawOf, SessionTable } from './session-table';
import { TransferRequests } from './transfer-requests';

/** Registration lifetime asked of the registrar. */
const registerExpiresSeconds = 600;
const dtmfKey = /^[0-9A-D#*,]$/i;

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
 *   `whenMediaFails`);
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
  const table = new SessionTable(options.remoteAudio);
  const holds = new PendingHolds();
  const transfers = new TransferRequests();
  /** Sessions ended because their media failed for good. */
  const mediaFailed = new WeakSet<RTCSession>();
  const iceServers = () => options.mediaOptions.peerConnectionConfiguration.iceServers;

  /** Ends a call whose media is of no use (BYE, or CANCEL before an answer); it is reported as failed. */
  const endForFailedMedia = (raw: RTCSession, what: string) => {
    if (!table.isLive(raw) || raw.isEnded()) return;
    logger.warn(`${what}; ending the call`);
    mediaFailed.add(raw);
    try {
      raw.terminate();
    } catch (failure) {
      logger.warn('could not end a call whose media failed', failure);
    }
  };

  /** Everything the adapter does with a session the phone hears of, from its start to its end. */
  const wire = (raw: RTCSession, leg: JsSipLeg) => {
    transfers.take(raw);
    withPeerConnection(raw, (pc) => leg.attach(pc));
    limitGathering(raw, () => options.mediaOptions.iceGatheringTimeout);
    whenMediaFails(raw, (what) => endForFailedMedia(raw, what));
    // An INVITE that would replace this call is refused, as any new call during a call is.
    raw.on('replaces', ({ reject }: { reject(): void }) => reject());
    raw.on('accepted', () => {
      if (table.isLive(raw)) reports.established(leg);
    });
    const finish = (end: SessionEnd) => {
      releaseEnded(raw);
      const wasLive = table.remove(raw);
      holds.forget(raw);
      if (wasLive) reportEnd(reports, leg, end, mediaFailed.has(raw));
    };
    raw.on('ended', finish);
    raw.on('failed', finish);
  };

  ua.on('newRTCSession', (event: RTCSessionEvent) => {
    const raw = event.session;
    if (event.originator === 'local') {
      keepFirstAnswer(raw);
      const leg = table.legFor(raw);
      wire(raw, leg);
      reports.newSession(leg);
      return;
    }
    const { request } = event as IncomingRTCSessionEvent;
    if (table.openCount() >= options.maxSessions) {
      table.drop(raw);
      raw.terminate({ status_code: 486 });
      return;
    }
    const leg = table.legFor(raw, request);
    wire(raw, leg);
    endWhenUnanswered(raw);
    reports.newSession(leg);
    if (table.isLive(raw)) reports.incomingRinging(leg);
  });

  // The library keeps its sessions over a lost connection, media and microphone running; the phone has already let
  // them go (the loss is reported first). Its transport reports a disconnection also when it is closed while already
  // down, so `disconnect` without a connection ends every session here too.
  ua.on('disconnected', () => table.endEveryHere());

  const callPlace = {
    ua,
    openCount: () => table.openCount(),
    maxSessions: options.maxSessions,
    iceServers,
    isLive: (raw: RTCSession) => table.isLive(raw),
  };

  const setHold = (session: SipSession, held: boolean): Promise<void> => {
    const raw = rawOf(session);
    return holds.request(raw, held, (outcome) => {
      const leg = table.leg(raw);
      if (leg && table.isLive(raw)) reports.holdOutcome(leg, outcome);
    });
  };

  return {
    connect: () => connection.connect(),
    isConnected: () => connection.isConnected(),
    register: () => connection.register(),
    unregister: () => connection.unregister(),
    // With a connection the library ends each session with BYE, CANCEL or 480; without one, see `endEveryHere`.
    disconnect: () => connection.disconnect(() => subscriptions.closeAll()),

    call: (target, media, onProgress) => placeCall(callPlace, target, media, onProgress),
    answer: (session, media) => answerCall(rawOf(session), media, iceServers()),

    decline(session): void {
      rawOf(session).terminate({ status_code: 480 });
    },

    refuse(session): void {
      const raw = rawOf(session);
      table.drop(raw);
      try {
        raw.terminate({ status_code: 486 });
      } catch (failure) {
        logger.warn('could not refuse a call', failure);
      }
    },

    dispose(session): void {
      const raw = rawOf(session);
      table.drop(raw);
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
      transfers.transfer(rawOf(session), typeof target === 'string' ? target : rawOf(target), handlers);
      return Promise.resolve();
    },

    dialogSubscription: (target, expiresSeconds, extraHeaders, onNotify) =>
      subscriptions.make(target, expiresSeconds, extraHeaders, onNotify),
  };
}
