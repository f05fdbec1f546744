import { createLogger } from '../log';
import { pollClosedMs, pollOpenMs } from './constants';
import { fetchQueues, QueuesUnavailable } from './fetch-queues';
import type { CallQueue, QueuesSnapshot } from './queue-types';

const logger = createLogger('queues');

/** Whether the page is on show, and news when that changes. */
export interface PageVisibility {
  visible(): boolean;
  /** Calls `listener` on every change; returns the function that stops it. */
  watch(listener: () => void): () => void;
}

/** What a {@link QueuePoller} is built from; each part defaults to the real one. */
export interface QueuePollerParts {
  fetchQueues?: () => Promise<CallQueue[]>;
  page?: PageVisibility;
  now?: () => number;
}

/** The document's own visibility. */
export const documentVisibility: PageVisibility = {
  visible: () => document.visibilityState === 'visible',
  watch(listener) {
    document.addEventListener('visibilitychange', listener);
    return () => document.removeEventListener('visibilitychange', listener);
  },
};

/** Before the first poll: nothing fetched, the service assumed present, no failure. */
export const initialQueuesSnapshot: QueuesSnapshot = Object.freeze({
  queues: [],
  fetchedAt: 0,
  available: true,
  failed: false,
});

/**
 * Polls the queue service in cycles. A cycle polls at once, then again `pollOpenMs` or `pollClosedMs` after each
 * poll; a hidden page makes no request, and becoming visible polls at once. Starting a cycle ends the one before:
 * its timers are cleared, its visibility watch removed, and a reply still in flight is dropped without touching the
 * state, so a slow reply never overwrites what a newer cycle found.
 */
export class QueuePoller {
  private snapshot: QueuesSnapshot = initialQueuesSnapshot;
  private readonly listeners = new Set<() => void>();
  private cycle?: PollCycle;
  private settings = { enabled: false, open: false };
  private readonly fetchQueues: () => Promise<CallQueue[]>;
  private readonly page: PageVisibility;
  private readonly now: () => number;

  constructor(parts: QueuePollerParts = {}) {
    this.fetchQueues = parts.fetchQueues ?? fetchQueues;
    this.page = parts.page ?? documentVisibility;
    this.now = parts.now ?? Date.now;
  }

  /** The current snapshot; the same object until the next change. */
  getState(): QueuesSnapshot {
    return this.snapshot;
  }

  /** Adds a listener called after every change; returns the function that removes it. */
  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }

  /** Ends the running cycle and, when `enabled`, starts a new one that polls at once. */
  start(enabled: boolean, open: boolean): void {
    this.end();
    this.settings = { enabled, open };
    if (enabled) {
      this.cycle = new PollCycle(this.page, open ? pollOpenMs : pollClosedMs, (ended) => this.poll(ended));
    }
  }

  /** Polls at once: restarts the cycle with the settings it last had. */
  refresh(): void {
    this.start(this.settings.enabled, this.settings.open);
  }

  /** Ends the running cycle; the snapshot keeps its last values. */
  end(): void {
    this.cycle?.end();
    this.cycle = undefined;
  }

  /** One poll's request and its effect; `ended` tells whether the cycle that asked is over by the time of the reply. */
  private async poll(ended: () => boolean): Promise<void> {
    if (!this.page.visible()) return;
    try {
      const queues = await this.fetchQueues();
      if (ended()) return;
      this.set({ queues, fetchedAt: this.now(), available: true, failed: false });
    } catch (failure) {
      if (ended()) return;
      if (failure instanceof QueuesUnavailable) {
        this.set({ queues: [], available: false });
      } else {
        logger.warn('queue poll failed', failure);
        this.set({ failed: true });
      }
    }
  }

  private set(patch: Partial<QueuesSnapshot>): void {
    this.snapshot = { ...this.snapshot, ...patch };
    for (const listener of [...this.listeners]) listener();
  }
}

/** One poll cycle: its own timers and visibility watch, all gone when it ends. */
class PollCycle {
  private ended = false;
  private readonly timers = new Set<ReturnType<typeof setTimeout>>();
  private readonly unwatch: () => void;

  constructor(
    page: PageVisibility,
    private readonly periodMs: number,
    private readonly pollOnce: (ended: () => boolean) => Promise<void>,
  ) {
    this.unwatch = page.watch(() => {
      if (page.visible()) void this.poll();
    });
    void this.poll();
  }

  end(): void {
    this.ended = true;
    this.clearTimers();
    this.unwatch();
  }

  private async poll(): Promise<void> {
    if (this.ended) return;
    this.clearTimers();
    await this.pollOnce(() => this.ended);
    if (this.ended) return;
    const timer = setTimeout(() => {
      this.timers.delete(timer);
      void this.poll();
    }, this.periodMs);
    this.timers.add(timer);
  }

  private clearTimers(): void {
    for (const timer of this.timers) clearTimeout(timer);
    this.timers.clear();
  }
}
