import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeSession } from './fakes/fake-sip-agent';
import { HoldRequests } from './hold-requests';

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

/** A request whose result can be read once it settled. */
function track(promise: Promise<boolean>) {
  const seen: { result?: boolean; failure?: unknown } = {};
  promise.then(
    (result) => (seen.result = result),
    (failure: unknown) => (seen.failure = failure),
  );
  return seen;
}

describe('HoldRequests', () => {
  it.each<[string, (holds: HoldRequests, session: FakeSession) => void, boolean | undefined, boolean]>([
    ['the far end accepts', (h, s) => h.report(s, true), true, true],
    ['the far end refuses (old state reported)', (h, s) => h.report(s, false), false, false],
    ['the session ends', (h, s) => h.forget(s), false, false],
    ['every call is dropped', (h) => h.clear(), false, false],
  ])('hold, then %s', async (_name, then, result, held) => {
    const holds = new HoldRequests();
    const session = new FakeSession(false, '1002');
    const seen = track(holds.request(session, true, () => Promise.resolve()));
    await vi.advanceTimersByTimeAsync(0);
    expect(seen.result).toBeUndefined();
    then(holds, session);
    await vi.advanceTimersByTimeAsync(0);
    expect(seen.result).toBe(result);
    expect(holds.isHeld(session)).toBe(held);
    // Nothing is left in flight: a resume or a new hold goes out again.
    const send = vi.fn(() => Promise.resolve());
    void holds.request(session, !held, send);
    expect(send).toHaveBeenCalledOnce();
  });

  it('counts a wish equal to the confirmed state as done without a request', async () => {
    const holds = new HoldRequests();
    const session = new FakeSession(false);
    const send = vi.fn(() => Promise.resolve());
    expect(await holds.request(session, false, send)).toBe(true);
    holds.report(session, true);
    expect(await holds.request(session, true, send)).toBe(true);
    expect(send).not.toHaveBeenCalled();
  });

  it('gives up after 10 s, refuses further requests until the late outcome, then follows it', async () => {
    const holds = new HoldRequests();
    const session = new FakeSession(false);
    const send = vi.fn(() => Promise.resolve());
    const first = track(holds.request(session, true, send));
    await vi.advanceTimersByTimeAsync(9999);
    expect(first.result).toBeUndefined();
    await vi.advanceTimersByTimeAsync(1);
    expect(first.result).toBe(false);
    expect(await holds.request(session, true, send)).toBe(false);
    expect(send).toHaveBeenCalledOnce();
    expect(holds.report(session, true)).toBe(true); // late, and it took effect
    expect(holds.isHeld(session)).toBe(true);
    expect(await holds.request(session, true, send)).toBe(true);
    expect(send).toHaveBeenCalledOnce();
  });

  it('answers a second request while the first is in flight with false, and lets the first complete', async () => {
    const holds = new HoldRequests();
    const session = new FakeSession(false);
    const first = track(holds.request(session, true, () => Promise.resolve()));
    expect(await holds.request(session, true, () => Promise.resolve())).toBe(false);
    expect(holds.report(session, true)).toBe(false); // waited on, not late
    await vi.advanceTimersByTimeAsync(0);
    expect(first.result).toBe(true);
  });

  it('leaves nothing in flight when the request cannot be sent, and passes the failure on', async () => {
    const holds = new HoldRequests();
    const session = new FakeSession(false);
    const seen = track(holds.request(session, true, () => Promise.reject(new Error('A hold request is pending'))));
    await vi.advanceTimersByTimeAsync(0);
    expect(seen.failure).toEqual(new Error('A hold request is pending'));
    const send = vi.fn(() => Promise.resolve());
    void holds.request(session, true, send);
    expect(send).toHaveBeenCalledOnce();
  });

  it('keeps the sessions apart', async () => {
    const holds = new HoldRequests();
    const a = new FakeSession(false);
    const b = new FakeSession(false);
    const first = track(holds.request(a, true, () => Promise.resolve()));
    const second = track(holds.request(b, true, () => Promise.resolve()));
    holds.report(b, true);
    holds.forget(a);
    await vi.advanceTimersByTimeAsync(0);
    expect([first.result, second.result]).toEqual([false, true]);
    expect([holds.isHeld(a), holds.isHeld(b)]).toEqual([false, true]);
  });

  it('takes a late refusal after the time-out and lets a new request complete', async () => {
    const holds = new HoldRequests();
    const session = new FakeSession(false);
    const first = track(holds.request(session, true, () => Promise.resolve()));
    await vi.advanceTimersByTimeAsync(10000);
    expect(holds.report(session, false)).toBe(false); // late, but refused: nothing changed
    expect(first.result).toBe(false);
    const second = track(holds.request(session, true, () => Promise.resolve()));
    holds.report(session, true);
    await vi.advanceTimersByTimeAsync(0);
    expect(second.result).toBe(true);
  });
});
