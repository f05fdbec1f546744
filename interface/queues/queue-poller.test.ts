import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { QueuesUnavailable } from './fetch-queues';
import { type PageVisibility, QueuePoller } from './queue-poller';
import type { CallQueue } from './queue-types';

const sales: CallQueue[] = [{ queue: 'sales', name: 'Sala', calls: [{ id: 'c1', wait: 5 }] }];
const support: CallQueue[] = [{ queue: 'support', name: 'Þjónusta', calls: [] }];

/** A page whose visibility the test sets. */
function fakePage() {
  const listeners = new Set<() => void>();
  let visible = true;
  const page: PageVisibility & { show(value: boolean): void; watchers(): number } = {
    visible: () => visible,
    watch(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    show(value) {
      visible = value;
      for (const listener of [...listeners]) listener();
    },
    watchers: () => listeners.size,
  };
  return page;
}

/** A queue service whose answers the test settles one by one. */
function fakeService() {
  const pending: { resolve(queues: CallQueue[]): void; reject(failure: unknown): void }[] = [];
  const fetchQueues = vi.fn(
    () => new Promise<CallQueue[]>((resolve, reject) => pending.push({ resolve, reject })),
  );
  return {
    fetchQueues,
    async answer(queues: CallQueue[]) {
      pending.shift()!.resolve(queues);
      await vi.advanceTimersByTimeAsync(0);
    },
    async fail(failure: unknown) {
      pending.shift()!.reject(failure);
      await vi.advanceTimersByTimeAsync(0);
    },
    requests: () => fetchQueues.mock.calls.length,
  };
}

let page: ReturnType<typeof fakePage>;
let service: ReturnType<typeof fakeService>;
let poller: QueuePoller;

beforeEach(() => {
  vi.useFakeTimers({ now: 1_000_000 });
  page = fakePage();
  service = fakeService();
  poller = new QueuePoller({ fetchQueues: service.fetchQueues, page });
});

afterEach(() => {
  poller.end();
  vi.useRealTimers();
});

describe('QueuePoller polling', () => {
  it('starts with nothing fetched, the service assumed present and no failure', () => {
    expect(poller.getState()).toEqual({ queues: [], fetchedAt: 0, available: true, failed: false });
  });

  it('does nothing while not enabled', async () => {
    poller.start(false, true);
    await vi.advanceTimersByTimeAsync(60000);
    expect(service.requests()).toBe(0);
  });

  it.each([
    ['open', true, 3000],
    ['closed', false, 15000],
  ])('with the panel %s polls at once, then %i ms after each answer', async (_what, open, period) => {
    poller.start(true, open);
    expect(service.requests()).toBe(1);
    await service.answer(sales);
    await vi.advanceTimersByTimeAsync(period - 1);
    expect(service.requests()).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(service.requests()).toBe(2);
    // the next delay counts from the answer, not the request
    await vi.advanceTimersByTimeAsync(period * 3);
    expect(service.requests()).toBe(2);
    await service.answer(sales);
    await vi.advanceTimersByTimeAsync(period);
    expect(service.requests()).toBe(3);
  });

  it('an empty list of queues is a successful poll', async () => {
    poller.start(true, false);
    await service.answer([]);
    expect(poller.getState()).toEqual({ queues: [], fetchedAt: 1_000_000, available: true, failed: false });
  });

  it('follows success, failure and absence of the service', async () => {
    const seen: unknown[] = [];
    poller.subscribe(() => seen.push(poller.getState()));
    poller.start(true, true);
    await service.answer(sales);
    const fetchedAt = poller.getState().fetchedAt;
    expect(poller.getState()).toMatchObject({ queues: sales, available: true, failed: false });

    // another failure keeps the list and its time
    await vi.advanceTimersByTimeAsync(3000);
    await service.fail(new Error('queue service answered 500'));
    expect(poller.getState()).toEqual({ queues: sales, fetchedAt, available: true, failed: true });

    // absent: the list goes, the failure flag and the time stay
    await vi.advanceTimersByTimeAsync(3000);
    await service.fail(new QueuesUnavailable(503));
    expect(poller.getState()).toEqual({ queues: [], fetchedAt, available: false, failed: true });

    // polling goes on at the same period and a good answer restores everything
    await vi.advanceTimersByTimeAsync(3000);
    await service.answer(support);
    expect(poller.getState()).toEqual({ queues: support, fetchedAt: Date.now(), available: true, failed: false });
    expect(seen).toHaveLength(4);
  });

  it('a hidden page makes no requests; becoming visible polls at once', async () => {
    poller.start(true, false);
    await service.answer(sales);
    page.show(false);
    await vi.advanceTimersByTimeAsync(60000);
    expect(service.requests()).toBe(1);
    page.show(true);
    expect(service.requests()).toBe(2);
    await service.answer(sales);
    await vi.advanceTimersByTimeAsync(15000);
    expect(service.requests()).toBe(3);
  });

  it('a poll made on becoming visible while another is in flight leaves one timer once the first fires', async () => {
    poller.start(true, true);
    page.show(false);
    page.show(true);
    expect(service.requests()).toBe(2);
    await service.answer(sales);
    await service.answer(sales);
    await vi.advanceTimersByTimeAsync(3000);
    expect(service.requests()).toBe(3);
    await service.answer(sales);
    await vi.advanceTimersByTimeAsync(3000);
    expect(service.requests()).toBe(4);
  });
});

describe('QueuePoller cycles', () => {
  it('a change of open ends the cycle: its timer sends nothing and its late reply changes nothing', async () => {
    poller.start(true, false);
    await service.answer(sales);
    // the closed cycle's timer is armed for 15 s; the panel opens
    poller.start(true, true);
    expect(service.requests()).toBe(2);
    await service.answer(support);
    await vi.advanceTimersByTimeAsync(3000);
    expect(service.requests()).toBe(3);
    // the reply of a cycle that ended meanwhile is dropped
    poller.start(true, false);
    await service.answer(sales); // the open cycle's request
    expect(poller.getState().queues).toBe(support);
    await service.answer(sales); // the closed cycle's own request
    expect(poller.getState().queues).toBe(sales);
    await vi.advanceTimersByTimeAsync(14999);
    expect(service.requests()).toBe(4);
  });

  it('an ended cycle with a reply in flight arms no timer and sends nothing more', async () => {
    poller.start(true, true);
    poller.end();
    await service.fail(new Error('late'));
    expect(poller.getState().failed).toBe(false);
    await vi.advanceTimersByTimeAsync(60000);
    expect(service.requests()).toBe(1);
  });

  it('ending a cycle removes its visibility watch', async () => {
    poller.start(true, true);
    expect(page.watchers()).toBe(1);
    poller.start(true, false);
    expect(page.watchers()).toBe(1);
    poller.start(false, false);
    expect(page.watchers()).toBe(0);
    page.show(false);
    page.show(true);
    expect(service.requests()).toBe(2);
  });

  it('refresh polls at once and restarts the period; disabled it does nothing', async () => {
    poller.start(true, false);
    await service.answer(sales);
    await vi.advanceTimersByTimeAsync(10000);
    poller.refresh();
    expect(service.requests()).toBe(2);
    await service.answer(sales);
    await vi.advanceTimersByTimeAsync(14999);
    expect(service.requests()).toBe(2);
    await vi.advanceTimersByTimeAsync(1);
    expect(service.requests()).toBe(3);
    poller.start(false, false);
    poller.refresh();
    expect(service.requests()).toBe(3);
  });

  it('a disabled poller keeps the last state', async () => {
    poller.start(true, true);
    await service.answer(sales);
    const state = poller.getState();
    poller.start(false, true);
    expect(poller.getState()).toBe(state);
  });
});
