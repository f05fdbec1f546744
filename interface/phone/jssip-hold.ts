import type { RTCSession } from 'jssip/lib/RTCSession';
import { callNotAnswered, holdInProgress } from './messages';

/** The parts of a JsSIP session that hold works with; its public hold ends the whole call when the far end refuses. */
interface HoldInternals {
  _localHold: boolean;
  _setLocalMediaStatus(): void;
  _sendReinvite(options: { eventHandlers: { succeeded(): void; failed(): void } }): void;
}

/**
 * Sends the re-INVITE of a hold (offer `sendonly`) or resume (`sendrecv`) and stops or restarts sending at once. The
 * outcome is the far end's: `held` once it answers 2xx; the old flag, with sending restored, when it refuses. A
 * re-INVITE that gets no answer at all ends the call (the library's rule for a dead dialog).
 */
export function holdSession(raw: RTCSession, held: boolean, outcome: (held: boolean) => void): void {
  if (!raw.isEstablished()) throw new Error(callNotAnswered);
  if (!raw.isReadyToReOffer()) throw new Error(holdInProgress);
  const session = raw as unknown as HoldInternals;
  session._localHold = held;
  session._setLocalMediaStatus();
  session._sendReinvite({
    eventHandlers: {
      succeeded: () => outcome(held),
      failed: () => {
        session._localHold = !held;
        session._setLocalMediaStatus();
        outcome(!held);
      },
    },
  });
}
