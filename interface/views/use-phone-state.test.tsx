import { render } from 'preact';
import { act } from 'preact/test-utils';
import { describe, expect, it } from 'vitest';
import { initialPhoneState, type Phone, type PhoneState } from '../phone';
import { usePhoneState } from './use-phone-state';

/** The two members the hook uses, with a way to publish a new record. */
function fakePhone(first: PhoneState) {
  let state = first;
  const listeners = new Set<() => void>();
  return {
    phone: {
      getState: () => state,
      subscribe(listener: () => void) {
        listeners.add(listener);
        return () => listeners.delete(listener);
      },
    } as unknown as Phone,
    publish(next: PhoneState) {
      state = next;
      listeners.forEach((listener) => listener());
    },
    listeners,
  };
}

function Shown({ phone }: { phone: Phone }) {
  const state = usePhoneState(phone);
  return <p>{`${state.registration} ${state.call}`}</p>;
}

describe('usePhoneState', () => {
  it('renders every new record, follows another phone and lets go of the old one and at the end', () => {
    const host = document.createElement('div');
    const a = fakePhone(initialPhoneState);
    const b = fakePhone({ ...initialPhoneState, registration: 'failed' });
    act(() => render(<Shown phone={a.phone} />, host));
    expect(host.textContent).toBe('offline idle');

    act(() => a.publish({ ...initialPhoneState, registration: 'registered' }));
    expect(host.textContent).toBe('registered idle');
    act(() => a.publish({ ...initialPhoneState, registration: 'registered', call: 'dialing' }));
    expect(host.textContent).toBe('registered dialing');

    act(() => render(<Shown phone={b.phone} />, host));
    expect(host.textContent).toBe('failed idle');
    expect(a.listeners.size).toBe(0);
    expect(b.listeners.size).toBe(1);

    act(() => render(null, host));
    expect(b.listeners.size).toBe(0);
  });
});
