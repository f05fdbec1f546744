import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { initialPhoneState, type Phone, type PhoneState, type RegistrationState } from '../../phone';
import type { ConfigDocument, SignInStage } from '../../provisioning';
import { AccountSection } from '.';

/** What the section uses of the phone, with a way to publish a new state. */
function fakePhone(registration: RegistrationState = 'offline') {
  let state: PhoneState = { ...initialPhoneState, registration };
  const listeners = new Set<() => void>();
  const phone = {
    getState: () => state,
    subscribe: (listener: () => void) => (listeners.add(listener), () => listeners.delete(listener)),
    start: vi.fn(() => Promise.resolve(true)),
    stop: vi.fn(() => Promise.resolve()),
  };
  const publish = (next: Partial<PhoneState>) =>
    act(() => {
      state = { ...state, ...next };
      listeners.forEach((listener) => listener());
    });
  return { phone, publish };
}

const document_ = {
  sip: { wsUrl: 'wss://pbx.test:8443/ws', extension: '2001', password: 'secret' },
  user: { displayName: '', login: 'anna' },
  directory: [],
} as unknown as ConfigDocument;

let host: HTMLElement;
beforeEach(() => {
  localStorage.clear();
  host = document.createElement('div');
});
afterEach(() => {
  act(() => render(null, host));
});

function mount(stage: SignInStage, registration: RegistrationState = 'offline', account?: ConfigDocument) {
  const { phone, publish } = fakePhone(registration);
  const calls: string[] = [];
  const props = {
    phone: phone as unknown as Phone,
    stage,
    account,
    onSignIn: () => calls.push('signIn'),
    onManual: () => calls.push('manual'),
    onConnected: () => calls.push('connected'),
  };
  act(() => render(<AccountSection {...props} />, host));
  const input = (label: string) =>
    [...host.querySelectorAll('label')].find((l) => l.textContent === label)!.querySelector('input')!;
  const type = (label: string, text: string) =>
    act(() => {
      input(label).value = text;
      input(label).dispatchEvent(new Event('input'));
    });
  const button = (text: string) => [...host.querySelectorAll('button')].find((b) => b.textContent === text);
  return { phone, publish, calls, input, type, button };
}

describe('the account section in the manual stage', () => {
  it('first use: the built-in server, empty fields, connect disabled; typing stores, never the password', () => {
    const { input, type, button } = mount('manual');
    expect(host.querySelector('h1')!.textContent).toBe('Aðgangur');
    expect(host.querySelector('p.notice')!.textContent).toBe(
      'Sjálfvirk uppsetning er ekki tiltæk. Sláðu inn innanhússnúmer og lykilorð.',
    );
    expect(input('Símstöð').value).toBe('wss://pbx.test:8443/ws');
    expect(input('Lykilorð').type).toBe('password');
    expect(button('Tengjast')!.disabled).toBe(true);
    type('Innanhússnúmer', '1001');
    expect(JSON.parse(localStorage.getItem('softphone.settings')!)).toEqual({
      wsUrl: 'wss://pbx.test:8443/ws',
      extension: '1001',
      displayName: '',
    });
    expect(button('Tengjast')!.disabled).toBe(true);
    type('Lykilorð', 'typed-secret');
    expect(button('Tengjast')!.disabled).toBe(false);
    expect(localStorage.getItem('softphone.settings')).not.toContain('typed-secret');
  });

  it('connect: the manual override, the phone started with the typed account, then the dialpad', () => {
    const { phone, type, button, calls } = mount('manual');
    type('Innanhússnúmer', '1001');
    type('Lykilorð', 'pw');
    type('Nafn', 'Anna');
    act(() => button('Tengjast')!.click());
    expect(calls).toEqual(['manual', 'connected']);
    expect(phone.start).toHaveBeenCalledWith({
      wsUrl: 'wss://pbx.test:8443/ws',
      extension: '1001',
      password: 'pw',
      displayName: 'Anna',
    });
  });

  it.each(['', 'http://pbx.test/ws', 'pbx.test'])(
    'connect with the server %j: a visible refusal, nothing started, the button still there',
    (server) => {
      const { phone, type, button, calls } = mount('manual');
      type('Innanhússnúmer', '1001');
      type('Lykilorð', 'pw');
      type('Símstöð', server);
      act(() => button('Tengjast')!.click());
      expect(phone.start).not.toHaveBeenCalled();
      expect(calls).toEqual(['manual']);
      expect(host.querySelector('p.notice.problem')!.textContent).toBe('Símstöðin þarf að vera wss:// vistfang.');
      expect(button('Tengjast')!.disabled).toBe(false);
      type('Símstöð', 'wss://pbx.test:8443/ws');
      expect(host.querySelector('p.notice.problem')).toBeNull();
    },
  );

  it.each([
    ['registered', 'Aftengjast'],
    ['connecting', 'Aftengjast'],
    ['offline', 'Tengjast'],
    ['failed', 'Tengjast'],
  ] as const)('%s: the button reads %s', (registration, text) => {
    const { button } = mount('manual', registration);
    expect(button(text)).toBeDefined();
  });

  it('disconnect: the manual override, then stop; the button turns back when registration ends', () => {
    const { phone, publish, button, calls } = mount('manual', 'registered');
    act(() => button('Aftengjast')!.click());
    expect(calls).toEqual(['manual']);
    expect(phone.stop).toHaveBeenCalledOnce();
    publish({ registration: 'offline' });
    expect(button('Tengjast')).toBeDefined();
    expect(host.querySelector('p.status')!.textContent).toBe('Ótengt');
  });
});

describe('the account section in other stages', () => {
  it.each([
    ['with a display name', { displayName: 'Anna Jónsdóttir', login: 'anna' }, 'Anna Jónsdóttir'],
    ['without one', { displayName: '', login: 'anna' }, 'anna'],
  ])('shows the provisioned account %s, and no form', (_, user, name) => {
    mount('auto', 'registered', { ...document_, user });
    expect([...host.querySelectorAll('dt, dd')].map((e) => e.textContent)).toEqual([
      'Nafn',
      name,
      'Innanhússnúmer',
      '2001',
    ]);
    expect(host.querySelector('input')).toBeNull();
    expect(host.querySelector('p.status')!.textContent).toBe('Tilbúið');
  });

  it.each([
    ['signing-in', true, 'Skrái inn…'],
    ['loading', true, 'Sæki stillingar…'],
    ['auto', false, 'Ótengt'],
    ['manual', false, 'Ótengt'],
  ] as const)('in %s the sign-in-again button is disabled: %s', (stage, disabled, status) => {
    const { button, calls } = mount(stage);
    expect(host.querySelector('p.status')!.textContent).toBe(status);
    const again = button('Skrá inn aftur')!;
    expect(again.disabled).toBe(disabled);
    act(() => again.click());
    expect(calls).toEqual(disabled ? [] : ['signIn']);
  });
});
