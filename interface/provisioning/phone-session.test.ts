import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { type CallRecord, Phone } from '../phone';
import type { ConfigDocument } from './config-document';
import { startPhoneSession } from './phone-session';
import { watchdogPeriodMs, watchdogThresholdMs } from './sign-in';

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

/** A session whose configuration service is down (the manual fall-back), counting its sign-ins. */
function downSession() {
  const phone = new Phone();
  const stop = vi.spyOn(phone, 'stop');
  const edgeLogin = vi.fn(() => Promise.resolve());
  const onCallEnded = vi.fn();
  const showSettings = vi.fn();
  const session = startPhoneSession({
    onCallEnded,
    showSettings,
    phone,
    signInDeps: { edgeLogin, fetchConfig: () => Promise.reject(new Error('config service answered 503')) },
  });
  return { session, phone, stop, edgeLogin, onCallEnded, showSettings };
}

describe('the phone session of the main view', () => {
  it('signs in at once, falls back to the manual account, and hands every ended call on', async () => {
    const { session, phone, edgeLogin, onCallEnded, showSettings } = downSession();
    expect(session.phone).toBe(phone);
    expect(edgeLogin).toHaveBeenCalledOnce();
    await vi.advanceTimersByTimeAsync(0);
    expect(session.signIn.getState()).toEqual({ stage: 'manual' });
    expect(showSettings).toHaveBeenCalledOnce();
    const record: CallRecord = { number: '1002', direction: 'out', startedAt: 1, elsewhere: false, endedAt: 2 };
    phone.onCallEnded!(record);
    expect(onCallEnded).toHaveBeenCalledWith(record);
    session.stop();
  });

  it('ends every call when the page goes (a reload, a navigation), and no longer once stopped', async () => {
    const { session, phone } = downSession();
    const endCalls = vi.spyOn(phone, 'endCallsNow');
    window.dispatchEvent(new Event('pagehide'));
    expect(endCalls).toHaveBeenCalledOnce();
    session.stop();
    window.dispatchEvent(new Event('pagehide'));
    expect(endCalls).toHaveBeenCalledOnce();
  });

  it('signs in quietly when the network is back and when the watchdog finds no registration', async () => {
    const { session, edgeLogin } = downSession();
    await vi.advanceTimersByTimeAsync(0);
    window.dispatchEvent(new Event('online'));
    expect(edgeLogin).toHaveBeenCalledTimes(2);
    await vi.advanceTimersByTimeAsync(watchdogThresholdMs + watchdogPeriodMs - 1);
    expect(edgeLogin).toHaveBeenCalledTimes(2);
    await vi.advanceTimersByTimeAsync(1);
    expect(edgeLogin).toHaveBeenCalledTimes(3);
    session.stop();
  });

  it('stopped while its sign-in waits for the configuration: the sign-in gives up and starts no phone', async () => {
    const phone = new Phone();
    const start = vi.spyOn(phone, 'start');
    let answer!: (document: ConfigDocument) => void;
    const session = startPhoneSession({
      onCallEnded: () => undefined,
      showSettings: () => undefined,
      phone,
      signInDeps: {
        edgeLogin: () => Promise.resolve(),
        fetchConfig: () => new Promise((resolve) => (answer = resolve)),
      },
    });
    await vi.advanceTimersByTimeAsync(0);
    expect(session.signIn.getState()).toEqual({ stage: 'loading' });
    session.stop();
    answer({
      sip: { wsUrl: 'wss://pbx.test/ws', extension: '1101', password: 'pw' },
      directory: [],
    } as unknown as ConfigDocument);
    await vi.advanceTimersByTimeAsync(0);
    expect(start).not.toHaveBeenCalled();
    expect(session.signIn.getState()).toEqual({ stage: 'loading' });
    expect(session.signIn.signInsInFlight()).toBe(0);
  });

  it('on stop: no more online handling, no watchdog, the phone stopped', async () => {
    const { session, stop, edgeLogin } = downSession();
    await vi.advanceTimersByTimeAsync(0);
    session.stop();
    expect(stop).toHaveBeenCalledOnce();
    window.dispatchEvent(new Event('online'));
    await vi.advanceTimersByTimeAsync(watchdogThresholdMs * 3);
    expect(edgeLogin).toHaveBeenCalledOnce();
  });
});
