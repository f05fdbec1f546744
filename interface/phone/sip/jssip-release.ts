import type { RTCSession } from 'jssip/lib/RTCSession';
import { logger } from '../shared/log';
import { sessionInternals } from './library-internals';

/**
 * Makes the library let go of a session that has ended. When the answer to our INVITE carries no SDP, or SDP the
 * peer connection refuses, the library acknowledges it, sends BYE and marks the session terminated before running its
 * clean-up, which then stops at once: the session stays in the library's list with its peer connection and dialog,
 * and every such call leaves one more behind. Its clean-up is run here for such a session.
 */
export function releaseEnded(raw: RTCSession): void {
  const session = sessionInternals(raw);
  if (session._ua._sessions[raw.id] !== raw) return;
  logger.debug(`the library kept the ended session ${raw.id}; releasing it`);
  // Its clean-up runs only for a session it does not yet take for terminated.
  session._status = raw.C.STATUS_CONFIRMED;
  session._close();
}
