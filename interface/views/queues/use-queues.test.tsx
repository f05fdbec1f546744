import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { QueuesState } from '../../queues';
import { useQueues } from './use-queues';

let seen: QueuesState | undefined;

function Probe({ enabled, open }: { enabled: boolean; open: boolean }) {
  seen = useQueues(enabled, open);
  return null;
}

let host: HTMLElement;
let fetch: ReturnType<typeof vi.fn>;
let reply: () => unknown;

beforeEach(() => {
  vi.useFakeTimers({ now: 5_000_000 });
  host = document.createElement('div');
  reply = () => ({ queues: [{ queue: 1, name: 'Sala', calls: [{ id: 7, wait: 2 }] }] });
  fetch = vi.fn(async () => Response.json(reply()));
  vi.stubGlobal('fetch', fetch);
});

afterEach(() => {
  act(() => render(null, host));
  vi.useRealTimers();
});

/** Lets the stubbed replies and their bodies through, without moving the clock. */
async function settle() {
  for (let turn = 0; turn < 5; turn += 1) await vi.advanceTimersByTimeAsync(0);
}

const pass = (ms: number) =>
  act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
    await settle();
  });

/** Renders (its effects run as the act ends), then lets the first poll's reply in. */
async function mount(enabled: boolean, open: boolean) {
  act(() => render(<Probe enabled={enabled} open={open} />, host));
  await pass(0);
}

describe('useQueues', () => {
  it('polls once enabled, faster while open, and hands the reply to the view', async () => {
    await mount(false, false);
    expect(fetch).not.toHaveBeenCalled();
    await mount(true, false);
    expect(fetch).toHaveBeenCalledTimes(1);
    expect(seen).toMatchObject({
      queues: [{ queue: 1, name: 'Sala', calls: [{ id: '7', wait: 2 }] }],
      fetchedAt: 5_000_000,
      available: true,
      failed: false,
    });
    await mount(true, true);
    expect(fetch).toHaveBeenCalledTimes(2);
    await pass(3000);
    expect(fetch).toHaveBeenCalledTimes(3);
  });

  it('a reply of the wrong shape is a failed poll that keeps the last list', async () => {
    await mount(true, true);
    const before = seen!.queues;
    for (const body of [{}, { queues: 'none' }, { queues: [{ queue: 1, name: 'A', calls: {} }] }]) {
      reply = () => body;
      await pass(3000);
      expect(seen).toMatchObject({ queues: before, failed: true, available: true });
    }
  });

  it('refresh polls at once; unmounting stops polling', async () => {
    await mount(true, false);
    act(() => seen!.refresh());
    await pass(0);
    expect(fetch).toHaveBeenCalledTimes(2);
    act(() => render(null, host));
    await vi.advanceTimersByTimeAsync(60000);
    expect(fetch).toHaveBeenCalledTimes(2);
  });
});
