import type { DirectoryEntry } from '../shared/directory-entry';
import { dialogExpiresSeconds } from '../shared/constants';
import { parseDialogInfo, ringingHere, strongestPresence } from './dialog-info';
import { logger } from '../shared/log';
import { normalizeNumber, sipUri } from '../shared/numbers';
import type { PresenceState } from '../shared/phone-state';
import type { DialogSubscription, SipAgent } from '../shared/sip-agent';

/** What the presence watch reads and writes of the phone. */
export interface PresenceHost {
  /** The colleagues to show, as the phone holds them now. */
  contacts(): readonly DirectoryEntry[];
  /**
   * Publishes the merged line state per colleague's extension, and the extensions of the colleagues to whom a call
   * rings now, each as true (new maps each time).
   */
  publish(presence: Record<string, PresenceState>, pickable: Record<string, true>): void;
}

/** Runs a publish later: NOTIFYs that arrive before it are published together. */
export type PublishScheduler = (publish: () => void) => void;

/** Line states reach the views at most once a frame, however fast the NOTIFYs of a wave arrive. */
export const publishFrameMs = 16;
const nextFrame: PublishScheduler = (publish) => setTimeout(publish, publishFrameMs);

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
  /** Numbers to which a call rings now (not calls they place): what a pickup can take. */
  private readonly ringingNumbers = new Set<string>();
  /** The colleagues listing each watched number. */
  private entriesOf = new Map<string, DirectoryEntry[]>();
  /** The maps last published, while the next publish may start from them. */
  private published?: { presence: Record<string, PresenceState>; pickable: Record<string, true> };
  /** Numbers whose state changed since the last publish. */
  private readonly changed = new Set<string>();
  private publishPending = false;

  constructor(
    private readonly host: PresenceHost,
    private readonly schedule: PublishScheduler = nextFrame,
  ) {}

  /**
   * Replaces every subscription by one per number of the current contacts, on `agent`. NOTIFYs are always accepted,
   * but change the state only while `isLive` holds. Nothing is published until the first NOTIFY. Making a
   * subscription costs next to nothing; the agent paces the SUBSCRIBEs of a large directory.
   */
  watch(agent: SipAgent, domain: string, isLive: () => boolean): void {
    this.drop();
    this.entriesOf = entriesByNumber(this.host.contacts());
    for (const number of this.entriesOf.keys()) this.subscribe(agent, domain, number, isLive);
  }

  private subscribe(agent: SipAgent, domain: string, number: string, isLive: () => boolean): void {
    const subscriber = agent.dialogSubscription(
      sipUri(number, domain),
      dialogExpiresSeconds,
      ['Accept: application/dialog-info+xml'],
      (notification) => {
        notification.accept().catch((failure: unknown) => logger.debug('NOTIFY not accepted', failure));
        if (!isLive()) return;
        const state = parseDialogInfo(notification.body);
        // Only a body with a ringing dialog can ring here; the second scan is skipped for every other one.
        const canRing = state === 'ringing' || state === 'busy';
        this.update(number, state, canRing && ringingHere(notification.body));
      },
    );
    subscriber.subscribe().catch((failure: unknown) => logger.debug(`no presence for ${number}`, failure));
    this.subscribers.push(subscriber);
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
    this.forgetStates();
  }

  /** Forgets every number's state (the connection was lost); the subscriptions stay until the next `watch`. */
  forgetStates(): void {
    this.extensionStates.clear();
    this.ringingNumbers.clear();
    this.changed.clear();
    this.published = undefined;
  }

  /**
   * The last known line state of one number, however it is written (not merged with the colleague's other number).
   */
  stateOf(number: string | undefined): PresenceState | undefined {
    const user = addressUser(number);
    return user === undefined ? undefined : this.extensionStates.get(user);
  }

  /** True when a call rings to this number now, one that a pickup can take (however the number is written). */
  isRinging(number: string | undefined): boolean {
    const user = addressUser(number);
    return user !== undefined && this.ringingNumbers.has(user);
  }

  /** A NOTIFY told a number's state: a change is published with the others of its frame. */
  private update(number: string, state: PresenceState, ringing: boolean): void {
    const known = this.extensionStates.get(number);
    const wasRinging = this.ringingNumbers.has(number);
    this.extensionStates.set(number, state);
    if (ringing) this.ringingNumbers.add(number);
    else this.ringingNumbers.delete(number);
    if (known === state && wasRinging === ringing && this.published) return;
    this.changed.add(number);
    if (this.publishPending) return;
    this.publishPending = true;
    this.schedule(() => {
      this.publishPending = false;
      this.publish();
    });
  }

  /**
   * Publishes a new map: the last one with the colleagues of the changed numbers merged anew, or, after the states
   * were forgotten or the contacts changed, every colleague's.
   */
  private publish(): void {
    if (this.changed.size === 0) return;
    let presence: Record<string, PresenceState>;
    let pickable: Record<string, true>;
    const merge = (entry: DirectoryEntry) => {
      presence[entry.extension] = strongestPresence(this.stateOf(entry.extension), this.stateOf(entry.softphone));
      if (this.isRinging(entry.extension) || this.isRinging(entry.softphone)) pickable[entry.extension] = true;
      else delete pickable[entry.extension];
    };
    if (this.published) {
      presence = { ...this.published.presence };
      pickable = { ...this.published.pickable };
      for (const number of this.changed) for (const entry of this.entriesOf.get(number) ?? []) merge(entry);
    } else {
      presence = {};
      pickable = {};
      for (const entry of this.host.contacts()) merge(entry);
    }
    this.changed.clear();
    this.published = { presence, pickable };
    this.host.publish(presence, pickable);
  }
}

/** Each watched number with the colleagues that list it (as desk or second number). */
function entriesByNumber(contacts: readonly DirectoryEntry[]): Map<string, DirectoryEntry[]> {
  const entries = new Map<string, DirectoryEntry[]>();
  for (const number of watchedNumbers(contacts)) entries.set(number, []);
  for (const entry of contacts) {
    for (const user of new Set([addressUser(entry.extension), addressUser(entry.softphone)])) {
      if (user !== undefined) entries.get(user)!.push(entry);
    }
  }
  return entries;
}
