import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { initialPhoneState, type Phone } from '../../phone';
import { ViewBoundary } from './view-boundary';
import { ViewFallback } from './view-fallback';

const widths = vi.hoisted(() => [] as number[]);
vi.mock('./window-width', async (real) => ({
  ...(await real<typeof import('./window-width')>()),
  setWindowWidth: async (width: number) => void widths.push(width),
}));

const { MainView } = await import('.');

let host: HTMLElement;
function mount(node: preact.VNode) {
  host = document.createElement('div');
  document.body.append(host);
  act(() => render(node, host));
}

beforeEach(() => {
  // The sign-in's configuration request stays unanswered: the stage stays at loading and the view where it is.
  vi.stubGlobal('fetch', () => new Promise(() => undefined));
});

afterEach(() => {
  act(() => render(null, host));
  host.remove();
  localStorage.clear();
  widths.length = 0;
});

describe('MainView', () => {
  it('starts at 360 with no panel, and the people toggle stores its flag and moves the width by 300', () => {
    localStorage.setItem('softphone.peopleOpen', 'yes');
    localStorage.setItem('softphone.queuesOpen', '');
    mount(<MainView />);
    expect(localStorage.getItem('softphone.peopleOpen')).toBe('closed');
    expect(localStorage.getItem('softphone.queuesOpen')).toBe('closed');
    expect(widths).toEqual([360]);

    const toggle = host.querySelector<HTMLButtonElement>('button[title="Starfsfólk"]')!;
    act(() => toggle.click());
    expect(localStorage.getItem('softphone.peopleOpen')).toBe('open');
    expect(toggle.className).toBe('open');
    act(() => toggle.click());
    expect(localStorage.getItem('softphone.peopleOpen')).toBe('closed');
    expect(widths).toEqual([360, 660, 360]);
  });

  it('marks the current view in the rail and switches on a click', () => {
    mount(<MainView />);
    const active = () => [...host.querySelectorAll('.rail .active')].map((button) => button.getAttribute('title'));
    expect(active()).toEqual(['Takkaborð']);
    act(() => host.querySelector<HTMLButtonElement>('button[title="Stillingar"]')!.click());
    expect(active()).toEqual(['Stillingar']);
    expect(host.querySelector('main.settings')).not.toBeNull();
    act(() => host.querySelector<HTMLButtonElement>('button[title="Símtöl"]')!.click());
    expect(active()).toEqual(['Símtöl']);
    expect(host.querySelector('main.settings')).toBeNull();
  });

  it('shows the dialer on the dialpad and the people panel while open; leaving the dialpad drops typed text', () => {
    mount(<MainView />);
    const input = () => host.querySelector<HTMLInputElement>('main.dialer input');
    act(() => {
      window.dispatchEvent(new KeyboardEvent('keydown', { key: '7', bubbles: true, cancelable: true }));
    });
    expect(input()?.value).toBe('7');
    expect(host.querySelector('aside.people')).toBeNull();
    act(() => host.querySelector<HTMLButtonElement>('button[title="Starfsfólk"]')!.click());
    expect(host.querySelector('aside.people .notice')?.textContent).toBe('Enginn listi yfir starfsfólk er tiltækur.');
    act(() => host.querySelector<HTMLButtonElement>('button[title="Símtöl"]')!.click());
    expect(input()).toBeNull();
    act(() => host.querySelector<HTMLButtonElement>('button[title="Takkaborð"]')!.click());
    expect(input()?.value).toBe('');
  });

  it('shows the stored device preferences in the settings and stores each change at once', () => {
    localStorage.setItem('softphone.devices', JSON.stringify({ speaker: 'gone', labels: { speaker: 'Dock' } }));
    mount(<MainView />);
    act(() => host.querySelector<HTMLButtonElement>('button[title="Stillingar"]')!.click());
    const speaker = host.querySelectorAll('select')[1];
    expect(speaker.value).toBe('gone');
    expect(speaker.selectedOptions[0].text).toBe('Dock (ekki tengt, sjálfgefið tæki er notað)');
    act(() => host.querySelector<HTMLInputElement>('label.check input')!.click());
    expect(JSON.parse(localStorage.getItem('softphone.devices')!)).toMatchObject({ speaker: 'gone', popup: false });
  });
});

describe('ViewBoundary', () => {
  it('puts the status line where a failing view was, and a new key starts afresh', () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const phone = { getState: () => initialPhoneState, subscribe: () => () => undefined } as unknown as Phone;
    const Broken = (): never => {
      throw new TypeError('bad stored record');
    };
    const frame = (key: string, child: preact.VNode) => (
      <ViewBoundary key={key} fallback={<ViewFallback phone={phone} stage="auto" />}>
        {child}
      </ViewBoundary>
    );
    mount(frame('history', <Broken />));
    expect(host.querySelector('.status')?.textContent).toBe('Ótengt');
    act(() => render(frame('settings', <main class="settings" />), host));
    expect(host.querySelector('.status')).toBeNull();
    expect(host.querySelector('main.settings')).not.toBeNull();
  });
});
