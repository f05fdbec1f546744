import type { RTCSession } from 'jssip/lib/RTCSession';
import { callNotAnswered, holdInProgress } from '../shared/messages';
import { type SessionInternals, sessionInternals } from './library-internals';

/**
 * Sends the re-INVITE of a hold (offer `sendonly`) or resume (`sendrecv`) and stops or restarts sending at once. The
 * outcome is the far end's: `held` once it answers 2xx; the old flag, with sending restored, when it refuses or does
 * not answer at all. The library would end the whole call on that time-out, and on a 408, which a proxy sends when its
 * own timer runs out before the far end answered; a 481 (the dialog is gone) still ends it.
 */
export function holdSession(raw: RTCSession, held: boolean, outcome: (held: boolean) => void): void {
  if (!raw.isEstablished()) throw new Error(callNotAnswered);
  if (!raw.isReadyToReOffer()) throw new Error(holdInProgress);
  const session = sessionInternals(raw);
  const failed = () => {
    session._localHold = !held;
    session._setLocalMediaStatus();
    outcome(!held);
  };
  const restore = () => delete (session as Partial<SessionInternals>).sendRequest;
  // The re-INVITE is the next INVITE the session sends (it is made once the offer is ready); its time-out, here or at
  // a proxy, counts as a refusal. The session's own sending is back in place as soon as that INVITE has left.
  session.sendRequest = (method, options) => {
    if (method === 'INVITE') {
      restore();
      const handlers = options.eventHandlers;
      const dialogError = handlers.onDialogError.bind(handlers);
      handlers.onRequestTimeout = failed;
      handlers.onDialogError = (response) => (response?.status_code === 408 ? failed() : dialogError(response));
    }
    return (Object.getPrototypeOf(raw) as SessionInternals).sendRequest.call(raw, method, options);
  };
  session._localHold = held;
  session._setLocalMediaStatus();
  session._sendReinvite({
    eventHandlers: {
      succeeded: () => outcome(held),
      failed: () => {
        restore();
        failed();
      },
    },
  });
}
