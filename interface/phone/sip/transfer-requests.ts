import type { RTCSession } from 'jssip/lib/RTCSession';
import type { IncomingRequest } from 'jssip/lib/SIPMessage';
import { callNotAnswered } from '../shared/messages';
import type { SipNotification, TransferHandlers } from '../shared/sip-agent';
import { replyTo, sessionInternals } from './library-internals';

/** A NOTIFY of the `refer` event package: the progress of a transfer. */
function isReferNotify(request: IncomingRequest): boolean {
  const event = request.hasHeader('Event') ? request.getHeader('Event') : '';
  return /^\s*refer\s*(;|$)/i.test(event);
}

/**
 * Transfers in both directions: a far end's REFER is refused (603) before the library answers it 202 and places a
 * call of its own, and the NOTIFYs of our own transfers are taken out of the library's hands, each answered 200 and
 * handed on, also those after the transfer's outcome (the library forgets the subscription at the first final status
 * and would answer the rest 481).
 */
export class TransferRequests {
  /** The NOTIFY handler of each session's latest transfer; it stays with the session. */
  private readonly notifyHandlers = new WeakMap<RTCSession, (request: IncomingRequest) => void>();

  /** Takes the session's in-dialog REFERs and transfer NOTIFYs before the library sees them. */
  take(raw: RTCSession): void {
    const session = sessionInternals(raw);
    const receive = session.receiveRequest.bind(raw);
    session.receiveRequest = (request) => {
      if (request.method === 'REFER') replyTo(request, 603);
      else if (request.method === 'NOTIFY' && isReferNotify(request)) {
        replyTo(request, 200);
        this.notifyHandlers.get(raw)?.(request);
      } else receive(request);
    };
  }

  /** Refers the answered session's far end to `target`: a SIP address, or a consult leg (REFER with Replaces). */
  transfer(raw: RTCSession, target: string | RTCSession, handlers: TransferHandlers): void {
    if (!raw.isEstablished()) throw new Error(callNotAnswered);
    // Each NOTIFY has been answered 200 when it gets here.
    this.notifyHandlers.set(raw, (request) => {
      const notification: SipNotification = { body: request.body || '', accept: () => Promise.resolve() };
      handlers.onNotify(notification);
    });
    // Attended: the consult leg's far end, with Replaces naming that dialog.
    const to = typeof target === 'string' ? target : target.remote_identity.uri;
    raw.refer(to, {
      ...(typeof target === 'string' ? {} : { replaces: target }),
      eventHandlers: { requestFailed: () => handlers.onReject() },
    } as Parameters<RTCSession['refer']>[1]);
  }
}
