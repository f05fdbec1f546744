import type { DirectoryEntry } from './directory-entry';
import { dialogExpiresSeconds } from './constants';
import { parseDialogInfo, strongestPresence } from './dialog-info';
import { logger } from './log';
import { normalizeNumber, sipUri } from './numbers';
import type { PresenceState } from './phone-state';
import type { DialogSubscription, SipAgent } from './sip-agent';

/** What the presence watch reads and writes of the phone. */
export interface PresenceHost {
  /** The colleagues to show, as the phone holds them now. */
  contacts(): readonly DirectoryEntry[];
  /** Publishes the merged line state per colleague's extension (a new map each time). */
  publish(presence: Record<string, PresenceState>): void;
}

/** The SIP user of a directory number: its dialable characters, or undefined when none is left to call. */
function addressUser(number: string | undefined): string | undefined {
  // Directory text is outside input: only the dialable characters may reach the SIP address.
  const user = normalizeNumber(number ?? '');
  return user === '' || user === '+' ? undefined : user;
}

/**
 * Each colleague's desk and second number in directory order as the SIP users they reach, each once: "1002" and
 * "10-02" are one number. Missing numbers and numbers without a digit are left out.
 */
export function watchedNumbers(contacts: readonly DirectoryEntry[]): string[] {
  const numbers = new Set<string>();
  for (const entry of contacts) {
    for (const number of [entry.extension, entry.softphone]) {
      const user = addressUser(number);
      if (user !== undefined) numbers.add(user);
    }
  }
  return [...numbers];
}

/**
 * Colleagues' line states from dialog-event subscriptions: one subscription per distinct SIP address, and per
 * colleague the strongest state of their two numbers, so every colleague listing a number gets its state.
 */
export class PresenceWatch {
  private subscribers: DialogSubscription[] = [];
  private readonly extensionStates = new Map<string, PresenceState>();

  constructor(private readonly host: PresenceHost) {}

  /**
   * Replaces every subscription by one per number of the current contacts, on `agent`. NOTIFYs are always accepted,
   * but change the state only while `isLive` holds. Nothing is published until the first NOTIFY.
   */
  watch(agent: SipAgent, domain: string, isLive: () => boolean): void {
    this.drop();
    for (const number of watchedNumbers(this.host.contacts())) {
      let subscriber: DialogSubscription;
      try {
        subscriber = agent.dialogSubscription(
          sipUri(number, domain),
          dialogExpiresSeconds,
          ['Accept: application/dialog-info+xml'],
          (notification) => {
            notification.accept().catch((failure: unknown) => logger.debug('NOTIFY not accepted', failure));
            if (!isLive()) return;
            this.extensionStates.set(number, parseDialogInfo(notification.body));
            this.publish();
          },
        );
      } catch (failure) {
        logger.debug(`no presence for ${number}`, failure);
        continue;
      }
      subscriber.subscribe().catch((failure: unknown) => logger.debug(`SUBSCRIBE for ${number} failed`, failure));
      this.subscribers.push(subscriber);
    }
  }

  /** Ends every subscription without waiting and forgets every number's state; publishes nothing. */
  drop(): void {
    for (const subscriber of this.subscribers) {
      try {
        subscriber.dispose().catch((failure: unknown) => logger.debug('unsubscribe failed', failure));
      } catch (failure) {
        logger.debug('unsubscribe failed', failure);
      }
    }
    this.subscribers = [];
    this.extensionStates.clear();
  }

  /** Forgets every number's state (the connection was lost); the subscriptions stay until the next `watch`. */
  forgetStates(): void {
    this.extensionStates.clear();
  }

  /**
   * The last known line state of one number, however it is written (not merged with the colleague's other number).
   */
  stateOf(number: string | undefined): PresenceState | undefined {
    const user = addressUser(number);
    return user === undefined ? undefined : this.extensionStates.get(user);
  }

  private publish(): void {
    const presence: Record<string, PresenceState> = {};
    for (const entry of this.host.contacts()) {
      presence[entry.extension] = strongestPresence(this.stateOf(entry.extension), this.stateOf(entry.softphone));
    }
    this.host.publish(presence);
  }
}
