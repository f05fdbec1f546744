import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { CallRecord } from '../../phone';
import type { ConfigDocument, PhoneSessionOptions } from '../../provisioning';

// The real session, with the configuration service answering as each test says and the window width left alone.
const bed = vi.hoisted(() => ({
  options: undefined as PhoneSessionOptions | undefined,
  config: (): Promise<ConfigDocument> => new Promise(() => undefined),
}));
vi.mock('../../provisioning', async (real) => {
  const actual = await real<typeof import('../../provisioning')>();
  return {
    ...actual,
    startPhoneSession: (options: PhoneSessionOptions) => {
      bed.options = options;
      return actual.startPhoneSession({ ...options, signInDeps: { fetchConfig: () => bed.config() } });
    },
  };
});
vi.mock('../main-view/window-width', async (real) => ({
  ...(await real<typeof import('../main-view/window-width')>()),
  setWindowWidth: () => Promise.resolve(),
}));

const { MainView } = await import('../main-view');
const { beginSignIn } = await import('./use-sign-in');

let host: HTMLElement;
beforeEach(() => {
  localStorage.clear();
  host = document.createElement('div');
  document.body.append(host);
});
afterEach(() => {
  act(() => render(null, host));
  host.remove();
  bed.config = () => new Promise(() => undefined);
});

const call = (number: string, startedAt: number): CallRecord => ({
  number,
  direction: 'out',
  startedAt,
  answeredAt: startedAt + 1000,
  endedAt: startedAt + 5000,
  elsewhere: false,
});
const storedNumbers = () =>
  (JSON.parse(localStorage.getItem('softphone.history') ?? '[]') as { number: string }[]).map((r) => r.number);

describe('the main view\'s sign-in', () => {
  it('adds every ended call to the history as it is then, also calls that end in one turn', async () => {
    const earlier = { number: '100', direction: 'in', outcome: 'missed', at: 1, seconds: 0 };
    localStorage.setItem('softphone.history', JSON.stringify([earlier]));
    act(() => render(<MainView />, host));
    act(() => {
      bed.options!.onCallEnded(call('101', 2));
      bed.options!.onCallEnded(call('102', 3));
    });
    act(() => host.querySelector<HTMLButtonElement>('button[title="Starfsfólk"]')!.click());
    act(() => bed.options!.onCallEnded(call('103', 4)));
    expect(storedNumbers()).toEqual(['103', '102', '101', '100']);
  });

  it('the configuration service down and nothing held: the settings view with the manual form', async () => {
    bed.config = () => Promise.reject(new Error('config service answered 503'));
    act(() => render(<MainView />, host));
    await act(() => new Promise((resolve) => setTimeout(resolve, 0)));
    expect(host.querySelector('main.settings h1')!.textContent).toBe('Aðgangur');
    expect(host.querySelector('main.settings .notice')!.textContent).toContain('Sjálfvirk uppsetning');
  });

  it('takes over the sign-in begun before the first render, with what it asked of the view meanwhile', async () => {
    bed.config = () => Promise.reject(new Error('config service answered 503'));
    beginSignIn();
    const early = bed.options!;
    await new Promise((resolve) => setTimeout(resolve, 0));
    early.onCallEnded(call('104', 5));
    act(() => render(<MainView />, host));
    await act(() => new Promise((resolve) => setTimeout(resolve, 0)));
    expect(bed.options).toBe(early);
    expect(host.querySelector('main.settings h1')!.textContent).toBe('Aðgangur');
    expect(storedNumbers()).toEqual(['104']);
  });
});
