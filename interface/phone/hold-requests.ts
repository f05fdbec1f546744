import { holdConfirmTimeoutMs } from './shared/constants';
import type { SipSession } from './shared/sip-agent';

/**
 * Hold and resume requests per session, counted only once the library reports their outcome.
 *
 * Per session a request is in one of three states:
 * ```
 * none ──request──▶ in flight, waited on ──timeout──▶ in flight, no longer waited on
 *   ▲                   │                                   │
 *   └──── outcome reported, or the session ends ◀───────────┘
 * ```
 * While a request is in flight, in either form, a further request of that session gives false at once.
 */
export class HoldRequests {
  private readonly confirmed = new Map<SipSession, boolean>();
  private readonly inFlight = new Set<SipSession>();
  /** Settles the waited-on request with the reported state, or as not confirmed when called without one. */
  private readonly waiters = new Map<SipSession, (held?: boolean) => void>();

  /** The held state last reported for the session; false when none was. */
  isHeld(session: SipSession): boolean {
    return this.confirmed.get(session) ?? false;
  }

  /**
   * Asks for the session to be held (`wish` true) or resumed, through `send` (which starts the re-INVITE). Yields
   * true when the library reports the wished state within the time-out; false when it reports the other state, when
   * the time-out runs out first, when the session ends, or at once while another request of the session is in
   * flight. A wish that equals the confirmed state yields true without a request. When `send` fails the failure
   * propagates and nothing stays in flight.
   */
  async request(session: SipSession, wish: boolean, send: () => Promise<void>): Promise<boolean> {
    if (this.inFlight.has(session)) return false;
    if (this.isHeld(session) === wish) return true;
    let settle!: (held?: boolean) => void;
    const settled = new Promise<boolean>((resolve) => {
      const timer = setTimeout(() => settle(), holdConfirmTimeoutMs);
      settle = (held) => {
        clearTimeout(timer);
        // A newer request of the session may have registered its own waiter meanwhile.
        if (this.waiters.get(session) === settle) this.waiters.delete(session);
        resolve(held === wish);
      };
    });
    this.waiters.set(session, settle);
    this.inFlight.add(session);
    try {
      await send();
    } catch (failure) {
      this.inFlight.delete(session);
      settle();
      throw failure;
    }
    return settled;
  }

  /**
   * Records the library's outcome of a request: the session's resulting held state. True when it is the late outcome
   * of a request that timed out and it took effect after all (the held state changed).
   */
  report(session: SipSession, held: boolean): boolean {
    const late = this.inFlight.has(session) && !this.waiters.has(session) && held !== this.isHeld(session);
    this.confirmed.set(session, held);
    this.inFlight.delete(session);
    this.waiters.get(session)?.(held);
    return late;
  }

  /** The session ended: its waiter gets "not confirmed" and its marks go. */
  forget(session: SipSession): void {
    this.waiters.get(session)?.();
    this.confirmed.delete(session);
    this.inFlight.delete(session);
  }

  /** Every call was dropped at once: as {@link HoldRequests.forget} for every session. */
  clear(): void {
    for (const session of [...this.waiters.keys()]) this.forget(session);
    this.confirmed.clear();
    this.inFlight.clear();
  }
}
