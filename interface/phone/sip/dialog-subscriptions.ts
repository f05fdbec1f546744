import { type UA, URI } from 'jssip';
import type { Subscriber } from 'jssip/lib/Subscriber';
import { dialogSubscriber, restartAfterEnd, restartDelayMs, screenRequests } from './dialog-subscriber';
import { DigestReuse } from './digest-reuse';
import { logger } from '../shared/log';
import type { DialogSubscription, SipNotification } from '../shared/sip-agent';

/** SUBSCRIBEs that may wait for their first NOTIFY at once; the rest of a wave waits its turn. */
export const subscribeWindow = 48;
/** SUBSCRIBEs sent in one task: each costs the page about a millisecond, so a window's worth is spread out. */
const subscribesPerTask = 8;
/** A SUBSCRIBE without NOTIFY gives up its place in the wave after this (RFC 6665's 64 × T1). */
const firstNotifyWaitMs = 32_000;
/** A subscription that lived this long was healthy: its next restart goes out at once. */
const healthyLifeMs = 60_000;

/** What one subscription asks of its pool. */
interface Pool {
  readonly ua: UA;
  enqueue(subscription: PacedSubscription): void;
  /** The subscription no longer waits for its first NOTIFY (it got one, or it ended). */
  release(subscription: PacedSubscription): void;
  forget(subscription: PacedSubscription): void;
}

/**
 * One dialog-event subscription that heals itself: when the PBX drops it (a refresh refused or unanswered, a final
 * NOTIFY with reason deactivated, timeout, probation or giveup, or no NOTIFY for a whole Expires), a fresh SUBSCRIBE
 * goes out, after a back-off when it keeps failing. A refused or unanswered first SUBSCRIBE, any other final NOTIFY,
 * and an address that does not parse end it for good.
 */
class PacedSubscription implements DialogSubscription {
  /** A subscribe was asked for and not yet sent. */
  queued = false;
  /** Sent, and no NOTIFY yet. */
  waiting = false;
  private subscriber?: Subscriber;
  private disposed = false;
  private accepted = false;
  private startedAt = 0;
  private restarts = 0;
  private restartTimer?: ReturnType<typeof setTimeout>;
  private silenceTimer?: ReturnType<typeof setTimeout>;
  private turnTimer?: ReturnType<typeof setTimeout>;
  private sent?: { resolve: () => void; reject: (failure: Error) => void };

  constructor(
    private readonly pool: Pool,
    private readonly target: string,
    private readonly expiresSeconds: number,
    private readonly accept: string,
    private readonly extraHeaders: string[],
    private readonly onNotify: (notification: SipNotification) => void,
  ) {}

  subscribe(): Promise<void> {
    if (this.disposed || this.queued || this.subscriber) return Promise.resolve();
    return new Promise((resolve, reject) => {
      this.sent = { resolve, reject };
      this.pool.enqueue(this);
    });
  }

  /**
   * Sends the SUBSCRIBE of a new dialog; called by the pool when it is this subscription's turn. An address that does
   * not parse ends the subscription and fails its subscribe.
   */
  send(): void {
    this.queued = false;
    const address = URI.parse(this.target);
    if (!address) {
      const sent = this.sent;
      this.sent = undefined;
      void this.dispose();
      sent?.reject(new Error(`Failed to create a valid URI from "${this.target}"`));
      return;
    }
    const { expiresSeconds, accept, extraHeaders } = this;
    const subscriber = dialogSubscriber(this.pool.ua, address, { expiresSeconds, accept, extraHeaders });
    this.subscriber = subscriber;
    this.accepted = false;
    this.startedAt = Date.now();
    subscriber.on('accepted', () => (this.accepted = true));
    subscriber.on('terminated', (code, reason, retryAfter) => this.terminated(subscriber, code, reason, retryAfter));
    screenRequests(
      subscriber,
      this.target,
      () => this.subscriber === subscriber,
      (body) => this.notified(subscriber, body),
    );
    this.watchSilence();
    // A PBX that accepts and stays silent must not hold the rest of the wave back.
    this.turnTimer = setTimeout(() => this.pool.release(this), firstNotifyWaitMs);
    subscriber.subscribe();
    this.sent?.resolve();
    this.sent = undefined;
  }

  /** Its place in the wave is given back. */
  endTurn(): void {
    clearTimeout(this.turnTimer);
    this.turnTimer = undefined;
  }

  dispose(): Promise<void> {
    if (this.disposed) return Promise.resolve();
    this.disposed = true;
    this.sent?.resolve();
    this.sent = undefined;
    this.stop();
    this.pool.forget(this);
    return Promise.resolve();
  }

  /** Ends the current dialog (SUBSCRIBE with Expires 0 once it was sent) and every timer. */
  private stop(): void {
    clearTimeout(this.restartTimer);
    clearTimeout(this.silenceTimer);
    this.restartTimer = this.silenceTimer = undefined;
    const subscriber = this.subscriber;
    this.subscriber = undefined;
    this.pool.release(this);
    if (!subscriber) return;
    try {
      subscriber.terminate();
    } catch (failure) {
      logger.debug('unsubscribe failed', failure);
    }
  }

  /** A NOTIFY the library accepted; a final one has ended `subscriber` already, and its body still counts. */
  private notified(subscriber: Subscriber, body: string): void {
    if (this.subscriber === subscriber) {
      this.pool.release(this);
      this.watchSilence();
    }
    if (this.disposed) return;
    try {
      this.onNotify({ body, accept: () => Promise.resolve() });
    } catch (failure) {
      logger.warn('NOTIFY handler failed', failure);
    }
  }

  /** No NOTIFY for a whole Expires: the PBX no longer keeps this subscription. */
  private watchSilence(): void {
    clearTimeout(this.silenceTimer);
    this.silenceTimer = setTimeout(() => {
      this.silenceTimer = undefined;
      logger.debug(`no NOTIFY for ${this.target} within ${this.expiresSeconds} s; subscribing again`);
      this.restart(undefined);
    }, this.expiresSeconds * 1000);
  }

  private terminated(subscriber: Subscriber, code: number, reason: string | undefined, retryAfter?: number): void {
    if (this.subscriber !== subscriber || this.disposed) return;
    this.subscriber = undefined;
    this.pool.release(this);
    clearTimeout(this.silenceTimer);
    this.silenceTimer = undefined;
    const restart = restartAfterEnd(code, reason, this.accepted);
    if (restart) this.restart(restart === 'retry-after' ? retryAfter : undefined);
    else logger.debug(`subscription to ${this.target} ended (${code} ${reason ?? ''})`);
  }

  /** Subscribes again in a new dialog: at once after a healthy life, else after a doubling back-off. */
  private restart(retryAfterSeconds: number | undefined): void {
    if (this.disposed) return;
    const healthy = Date.now() - this.startedAt >= healthyLifeMs;
    this.restarts = healthy ? 0 : this.restarts + 1;
    const delay = restartDelayMs(this.restarts, retryAfterSeconds);
    this.stop();
    this.restartTimer = setTimeout(() => {
      this.restartTimer = undefined;
      if (!this.disposed) this.pool.enqueue(this);
    }, delay);
  }
}

/**
 * The dialog subscriptions of one user agent. A wave of SUBSCRIBEs is paced: at most {@link subscribeWindow} wait for
 * their first NOTIFY at a time, and the next ones go out in a later task, so the NOTIFYs already received are
 * answered first.
 */
export class DialogSubscriptions implements Pool {
  private readonly queue: PacedSubscription[] = [];
  private readonly live = new Set<PacedSubscription>();
  private inFlight = 0;
  private pumpTimer?: ReturnType<typeof setTimeout>;

  constructor(readonly ua: UA) {
    // Each SUBSCRIBE after the first challenge answers it ahead: a wave costs one round trip per number, not two.
    new DigestReuse(ua, 'SUBSCRIBE');
  }

  /**
   * A subscription to event `dialog` of a SIP address; the Accept header among `extraHeaders` becomes the
   * subscription's own. The address is parsed when the SUBSCRIBE goes out, in the wave's paced tasks, so making the
   * subscriptions of a whole directory at once costs the page next to nothing.
   */
  make(
    target: string,
    expiresSeconds: number,
    extraHeaders: string[],
    onNotify: (notification: SipNotification) => void,
  ): DialogSubscription {
    const isAccept = (header: string) => /^accept\s*:/i.test(header);
    const accept = extraHeaders.find(isAccept)?.replace(/^accept\s*:\s*/i, '') ?? 'application/dialog-info+xml';
    const subscription = new PacedSubscription(
      this,
      target,
      expiresSeconds,
      accept,
      extraHeaders.filter((header) => !isAccept(header)),
      onNotify,
    );
    this.live.add(subscription);
    return subscription;
  }

  /** Ends every subscription (unsubscribing those that were sent) and drops the queue. */
  closeAll(): void {
    for (const subscription of [...this.live]) void subscription.dispose();
    this.queue.length = 0;
    clearTimeout(this.pumpTimer);
    this.pumpTimer = undefined;
  }

  enqueue(subscription: PacedSubscription): void {
    if (subscription.queued) return;
    subscription.queued = true;
    this.queue.push(subscription);
    this.schedulePump();
  }

  release(subscription: PacedSubscription): void {
    subscription.endTurn();
    if (!subscription.waiting) return;
    subscription.waiting = false;
    this.inFlight -= 1;
    if (this.queue.length > 0) this.schedulePump();
  }

  forget(subscription: PacedSubscription): void {
    this.live.delete(subscription);
    // Left in the queue and passed over when its turn comes: a directory of thousands is dropped in linear time.
    subscription.queued = false;
  }

  private schedulePump(): void {
    if (this.pumpTimer !== undefined) return;
    this.pumpTimer = setTimeout(() => {
      this.pumpTimer = undefined;
      this.pump();
    }, 0);
  }

  private pump(): void {
    let sent = 0;
    while (this.inFlight < subscribeWindow && this.queue.length > 0) {
      if (sent === subscribesPerTask) {
        // The rest go in a later task: input and NOTIFYs that came meanwhile are handled first.
        this.schedulePump();
        return;
      }
      const next = this.queue.shift()!;
      if (!next.queued) continue;
      next.waiting = true;
      this.inFlight += 1;
      sent += 1;
      try {
        next.send();
      } catch (failure) {
        logger.debug('SUBSCRIBE not sent', failure);
        this.release(next);
      }
    }
  }
}
