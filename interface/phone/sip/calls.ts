import type { UA } from 'jssip';
import type { RTCSession } from 'jssip/lib/RTCSession';
import type { IncomingResponse } from 'jssip/lib/SIPMessage';
import { closeMicrophone } from '../media/microphone';
import { noCodecInCommon, noRoomForCall } from '../shared/messages';
import type { CallMedia, IceServerList, ProvisionalResponse } from '../shared/sip-agent';
import { settleWhenSent } from './call-outcome';
import { sessionInternals } from './library-internals';
import { offersUsableAudio } from './offer-codecs';

/** An incoming call nobody answers is ended with 480 after this. */
const ringTimeoutMs = 60_000;

/**
 * Handlers that close a session's microphone when the session ends: the phone opened it, and the library leaves a
 * stream it was given open.
 */
function closingMicrophone(microphone: MediaStream) {
  const close = () => closeMicrophone(microphone);
  return { ended: close, failed: close };
}

/** What placing a call needs of the agent. */
export interface CallPlace {
  ua: UA;
  /** Places taken, and the most there are. */
  openCount(): number;
  maxSessions: number;
  iceServers(): IceServerList;
  /** The phone still hears of the session (its progress is reported only then). */
  isLive(raw: RTCSession): boolean;
}

/**
 * Places a call with the phone's microphone, which closes with the call (or at once when the call cannot be made);
 * settles once the INVITE is sent, see {@link settleWhenSent}.
 */
export function placeCall(
  place: CallPlace,
  target: string,
  media: CallMedia,
  onProgress: (response: ProvisionalResponse) => void,
): Promise<void> {
  let raw: RTCSession;
  try {
    if (place.openCount() >= place.maxSessions) throw new Error(noRoomForCall);
    raw = place.ua.call(target, {
      mediaStream: media.microphone,
      pcConfig: { iceServers: place.iceServers() },
      // Attached before the session is reported, which may end it at once.
      eventHandlers: closingMicrophone(media.microphone),
    });
  } catch (failure) {
    closeMicrophone(media.microphone);
    throw failure;
  }
  raw.on('progress', ({ originator, response }: { originator: string; response: IncomingResponse }) => {
    if (originator !== 'remote' || !place.isLive(raw)) return;
    onProgress({ status: response.status_code, body: response.body || '' });
  });
  return settleWhenSent(raw, 'sending');
}

/** Ends an incoming call with 480 when nobody answers it within {@link ringTimeoutMs}. */
export function endWhenUnanswered(raw: RTCSession): void {
  const ringTimer = setTimeout(() => {
    if (raw.status === raw.C.STATUS_WAITING_FOR_ANSWER) raw.terminate({ status_code: 480 });
  }, ringTimeoutMs);
  raw.on('accepted', () => clearTimeout(ringTimer));
  raw.on('failed', () => clearTimeout(ringTimer));
}

/**
 * Answers an incoming call with the phone's microphone, which closes with the call; settles once the answer is
 * accepted. An offer with no voice codec the browser takes is answered 488 instead: the library would answer with
 * the audio refused and never finish gathering for it, and the call would ring on.
 */
export function answerCall(raw: RTCSession, media: CallMedia, iceServers: IceServerList): Promise<void> {
  const offer = sessionInternals(raw)._request?.body;
  if (offer && !offersUsableAudio(offer)) {
    closeMicrophone(media.microphone);
    raw.terminate({ status_code: 488 });
    throw new Error(noCodecInCommon);
  }
  const answered = settleWhenSent(raw, 'accepted');
  try {
    raw.answer({ mediaStream: media.microphone, pcConfig: { iceServers } });
  } catch (failure) {
    closeMicrophone(media.microphone);
    throw failure;
  }
  const closing = closingMicrophone(media.microphone);
  raw.on('ended', closing.ended);
  raw.on('failed', closing.failed);
  return answered;
}
