import type { RTCSession } from 'jssip/lib/RTCSession';
import { holdInProgress } from '../shared/messages';
import { holdSession } from './jssip-hold';

/**
 * Hold and resume of the library's sessions, one request at a time per session: a second while one waits is refused,
 * and every request ends in exactly one outcome (also one that had nothing to send).
 */
export class PendingHolds {
  private readonly pending = new Set<RTCSession>();

  /** Holds or resumes; `outcome` hears the state the far end confirmed, unless the session was forgotten first. */
  request(raw: RTCSession, held: boolean, outcome: (held: boolean) => void): Promise<void> {
    if (this.pending.has(raw)) return Promise.reject(new Error(holdInProgress));
    const report = (confirmed: boolean) => {
      this.pending.delete(raw);
      outcome(confirmed);
    };
    // Nothing to send when the wish already holds; the outcome is reported all the same.
    if (raw.isOnHold().local === held) {
      queueMicrotask(() => report(held));
      return Promise.resolve();
    }
    this.pending.add(raw);
    try {
      holdSession(raw, held, report);
    } catch (failure) {
      this.pending.delete(raw);
      return Promise.reject(failure);
    }
    return Promise.resolve();
  }

  /** An ended session waits for no outcome. */
  forget(raw: RTCSession): void {
    this.pending.delete(raw);
  }
}
