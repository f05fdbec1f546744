import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { initialPhoneState, type PhoneState } from '../../phone';

// The shell's sign-in window as the provisioning engine reports it.
const waiting = vi.hoisted(() => ({ flag: false, listeners: new Set<() => void>(), shown: 0 }));
vi.mock('../../provisioning', () => ({
  isEdgeLoginWaiting: () => waiting.flag,
  subscribeEdgeLoginWaiting: (listener: () => void) => {
    waiting.listeners.add(listener);
    return () => waiting.listeners.delete(listener);
  },
  showLogin: () => void waiting.shown++,
}));

const { StatusLine } = await import('.');

const host = document.createElement('div');
const setWaiting = (flag: boolean) =>
  act(() => {
    waiting.flag = flag;
    waiting.listeners.forEach((listener) => listener());
  });

afterEach(() => {
  act(() => render(null, host));
  waiting.flag = false;
  waiting.shown = 0;
});

describe('StatusLine', () => {
  it('shows the status text, and the sign-in link while the sign-in page waits; the link brings it forward', () => {
    act(() => render(<StatusLine stage="auto" state={{ ...initialPhoneState, registration: 'registered' }} />, host));
    expect(host.innerHTML).toBe('<p class="status">Tilbúið</p>');
    setWaiting(true);
    const link = host.querySelector<HTMLButtonElement>('p.status > button.link')!;
    expect(link.textContent).toBe('Innskráning bíður þín — smelltu hér');
    act(() => link.click());
    expect(waiting.shown).toBe(1);
    setWaiting(false);
    expect(host.innerHTML).toBe('<p class="status">Tilbúið</p>');
  });

  it('isolates every outside text, so a name that turns its text right to left cannot turn the line', () => {
    const rtl = '\u202eJón';
    const consulting = { ...initialPhoneState, call: 'active', peer: rtl, consult: { peer: 'Anna', answered: true } };
    act(() => render(<StatusLine stage="auto" state={consulting as PhoneState} />, host));
    expect(host.innerHTML).toBe(`<p class="status">Kynning · <bdi>Anna</bdi> — <bdi>${rtl}</bdi> í bið</p>`);
    act(() => render(<StatusLine stage="auto" state={{ ...initialPhoneState, call: 'ringing', peer: rtl }} />, host));
    expect(host.innerHTML).toBe(`<p class="status">Símtal berst · <bdi>${rtl}</bdi></p>`);
    act(() => render(<StatusLine stage="auto" state={{ ...initialPhoneState, error: `${rtl} 486` }} />, host));
    expect(host.innerHTML).toBe(`<p class="status"><bdi>${rtl} 486</bdi></p>`);
  });

  it('shows a flag already set before it mounted, and lets go of it when it goes', () => {
    waiting.flag = true;
    act(() => render(<StatusLine stage="signing-in" state={initialPhoneState} />, host));
    expect(host.querySelector('.link')).not.toBeNull();
    act(() => render(null, host));
    expect(waiting.listeners.size).toBe(0);
  });
});
