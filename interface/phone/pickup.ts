import type { DirectoryEntry } from './shared/directory-entry';
import { pullWindowMs } from './shared/constants';
import type { SipSession } from './shared/sip-agent';

/** The first of a colleague's desk and second number that passes `test`. */
export function firstNumberOf(entry: DirectoryEntry, test: (number: string) => boolean): string | undefined {
  return [entry.extension, entry.softphone].find((number) => number !== undefined && number !== '' && test(number));
}

const pickupPrefix = '**';

/** What the PBX takes as "pick up the call ringing at this number". */
export function pickupTarget(number: string): string {
  return `${pickupPrefix}${number}`;
}

/** True for a dialled number that asks the PBX for a pickup. */
export function isPickupTarget(number: string): boolean {
  return number.startsWith(pickupPrefix);
}

/** The one queued call this phone waits for after pulling it, for a limited time. */
export class PullExpectation {
  private pull?: { id: string; until: number };

  /** Expects the call with this id for the next 20 s, replacing any earlier expectation; none stops expecting. */
  expect(id: string | undefined): void {
    this.pull = id === undefined ? undefined : { id, until: Date.now() + pullWindowMs };
  }

  /**
   * True, once, for an incoming session whose INVITE carries the expected id in its first `X-Softphone-Pull` header
   * (blanks around it ignored) within the time window; the expectation is then used up. A run-out expectation stays
   * until replaced, but no longer matches.
   */
  take(session: SipSession): boolean {
    const pull = this.pull;
    if (!pull || Date.now() > pull.until || !session.incoming) return false;
    if (session.header('X-Softphone-Pull')?.trim() !== pull.id) return false;
    this.pull = undefined;
    return true;
  }
}
