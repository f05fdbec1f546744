import { C } from 'jssip';
import type { RTCSession } from 'jssip/lib/RTCSession';
import type { IncomingRequest, IncomingResponse } from 'jssip/lib/SIPMessage';
import { answerWithoutMedia, callFailed, callMediaFailed } from '../shared/messages';
import type { SipAgentReports, SipSession } from '../shared/sip-agent';

/** The library's cause of a call that failed before it was placed or answered, in the user's words. */
export function failureText(cause: string): string {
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

/**
 * Settles once the session reaches `until` (its INVITE sent, or its answer accepted); fails with the library's cause
 * in the user's words when it fails first, but for a call hung up here before its INVITE left.
 */
export function settleWhenSent(raw: RTCSession, until: 'sending' | 'accepted'): Promise<void> {
  return new Promise((resolve, reject) => {
    raw.on(until, () => resolve());
    raw.on('failed', ({ originator, cause }) => {
      // Hung up here before the INVITE left: nothing failed.
      if (originator === 'local' && cause === C.causes.CANCELED) resolve();
      else reject(new Error(failureText(cause)));
    });
  });
}

/** What the library tells of a session's end. */
export interface SessionEnd {
  message?: IncomingRequest | IncomingResponse | null;
  originator?: string;
  cause?: string;
}

/**
 * Tells the phone how a session ended: a CANCEL's Reason first, then the end with the failure in words (media that
 * failed here, or an answer without usable SDP) and the far end's refusal status of an outgoing call.
 */
export function reportEnd(reports: SipAgentReports, leg: SipSession, end: SessionEnd, mediaFailed: boolean): void {
  const { message, originator, cause } = end;
  if (message && 'method' in message && message.method === 'CANCEL') {
    reports.cancelled(leg, message.hasHeader('Reason') ? message.getHeader('Reason') : undefined);
  }
  // The far end answered our INVITE with no SDP, or with SDP the peer connection refused.
  const unusableAnswer = !leg.incoming && originator === 'remote' && cause === C.causes.BAD_MEDIA_DESCRIPTION;
  // Only an outgoing INVITE gets a final response that ends the session.
  const status = originator === 'remote' && message && 'status_code' in message ? message.status_code : 0;
  reports.ended(
    leg,
    mediaFailed ? callMediaFailed : unusableAnswer ? answerWithoutMedia : undefined,
    status >= 300 ? status : undefined,
  );
}
