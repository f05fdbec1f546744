// A stand-in for the Phone in view tests: a state record the test publishes, and a spy for every operation a view
// may call.
import { vi } from 'vitest';
import { initialPhoneState, type Phone, type PhonePatch, type PhoneState } from '../phone';

const operations = [
  'call',
  'answer',
  'hangup',
  'toggleHold',
  'toggleMute',
  'sendDtmf',
  'transfer',
  'consult',
  'completeTransfer',
  'cancelConsult',
  'pickup',
] as const;

export type FakePhone = Phone & {
  /** Replaces the state with the patch applied and tells every subscriber. */
  publishState(patch: PhonePatch): void;
  /** The operations called, in order, each as its name followed by its arguments. */
  operations(): string[];
  /** How many subscriptions are open. */
  listenerCount(): number;
};

export function fakePhone(first: PhonePatch = {}): FakePhone {
  let state: PhoneState = withPatch({ ...initialPhoneState, registration: 'registered' }, first);
  const listeners = new Set<() => void>();
  const log: string[] = [];
  const fake: Record<string, unknown> = {
    getState: () => state,
    subscribe(listener: () => void) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    publishState(patch: PhonePatch) {
      state = withPatch(state, patch);
      for (const listener of [...listeners]) listener();
    },
    operations: () => [...log],
    listenerCount: () => listeners.size,
  };
  for (const name of operations) {
    fake[name] = vi.fn((...args: unknown[]) => {
      log.push([name, ...args.map((arg) => (typeof arg === 'string' ? arg : JSON.stringify(arg)))].join(' '));
      return name === 'toggleMute' ? undefined : Promise.resolve();
    });
  }
  return fake as unknown as FakePhone;
}

function withPatch(state: PhoneState, patch: PhonePatch): PhoneState {
  const next: Record<string, unknown> = { ...state, ...patch };
  for (const key of Object.keys(patch)) if (next[key] === undefined) delete next[key];
  return next as unknown as PhoneState;
}
