// What the main view hands between its parts: device choices to the phone, the busy flag to the updater, the queue
// service's presence to the rail, the width and the stored flags, and the dialpad after a call from a side view.
// The sign-in is a stand-in whose stage and account each test sets; the queue poll a stand-in the test drives.
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { QueuesState } from '../../queues';
import type { ConfigDocument, SignInStage } from '../../provisioning';
import { type FakePhone, fakePhone } from '../fake-phone';

interface Session {
  phone: FakePhone;
  stage: SignInStage;
  account: ConfigDocument | undefined;
}

const seen = vi.hoisted(() => ({
  session: undefined as unknown as Session,
  widths: [] as number[],
  busy: [] as boolean[],
  queuesAsked: [] as [boolean, boolean][],
  setQueues: (() => undefined) as (state: QueuesState) => void,
  queues: undefined as unknown as QueuesState,
}));

// As the real one, the phone is there only from the first effect on.
vi.mock('../sign-in/use-sign-in', async () => {
  const { useEffect, useState } = await import('preact/hooks');
  return {
    useSignIn: () => {
      const [phone, setPhone] = useState<FakePhone>();
      useEffect(() => setPhone(seen.session.phone), []);
      return { ...seen.session, phone, onSignIn: () => undefined, onManual: () => undefined };
    },
  };
});
vi.mock('./window-width', async (real) => ({
  ...(await real<typeof import('./window-width')>()),
  setWindowWidth: async (width: number) => void seen.widths.push(width),
}));
vi.mock('../updates', async (real) => {
  const updates = await real<typeof import('../updates')>();
  return {
    ...updates,
    useUpdater: (busy: boolean, phone: Parameters<typeof updates.useUpdater>[1]) => {
      seen.busy.push(busy);
      return updates.useUpdater(busy, phone);
    },
  };
});
vi.mock('../queues', async (real) => {
  const { useState } = await import('preact/hooks');
  return {
    ...(await real<typeof import('../queues')>()),
    useQueues: (enabled: boolean, open: boolean) => {
      const [state, setState] = useState(seen.queues);
      seen.setQueues = setState;
      seen.queuesAsked.push([enabled, open]);
      return state;
    },
  };
});

const { MainView } = await import('.');

const account = {
  sip: { wsUrl: 'wss://pbx.test/ws', extension: '1101', password: 'x' },
  user: { displayName: 'Anna Jónsdóttir', login: 'anna' },
  directory: [{ name: 'Bjarni Þórsson', extension: '1002', softphone: '1102' }],
} as unknown as ConfigDocument;

const queuesWith = (available: boolean): QueuesState => ({
  queues: [{ queue: 2, name: 'Reikningar', calls: [{ id: 'a1', name: 'Jón', number: '5551201', wait: 5 }] }],
  fetchedAt: 1,
  available,
  failed: false,
  refresh: () => undefined,
});

let host: HTMLElement;
let phone: FakePhone & Record<'setMicrophone' | 'setSpeaker' | 'setCallVolume', ReturnType<typeof vi.fn>>;

function mount(stage: SignInStage = 'auto', signedIn: ConfigDocument | undefined = account) {
  phone = Object.assign(fakePhone(), { setMicrophone: vi.fn(), setSpeaker: vi.fn(), setCallVolume: vi.fn() });
  seen.session = { phone, stage, account: signedIn };
  host = document.createElement('div');
  document.body.append(host);
  act(() => render(<MainView />, host));
}

const click = (selector: string) => act(() => host.querySelector<HTMLElement>(selector)!.click());
const queueButton = () => host.querySelector('.rail button[title^="Biðraðir"]');

beforeEach(() => {
  seen.queues = queuesWith(true);
});

afterEach(() => {
  act(() => render(null, host));
  host.remove();
  localStorage.clear();
  seen.widths.length = 0;
  seen.busy.length = 0;
  seen.queuesAsked.length = 0;
});

describe('the main view hands on', () => {
  it('the microphone, speaker and call volume of the settings to the phone, at start and on each change', () => {
    const stored = { microphone: 'mic-2', speaker: 'spk-3', callVolume: 40, labels: { microphone: 'Headset' } };
    localStorage.setItem('softphone.devices', JSON.stringify(stored));
    mount();
    expect(phone.setMicrophone).toHaveBeenLastCalledWith('mic-2');
    expect(phone.setSpeaker).toHaveBeenLastCalledWith('spk-3');
    expect(phone.setCallVolume).toHaveBeenLastCalledWith(40);

    click('.rail button[title="Stillingar"]');
    const microphone = host.querySelector<HTMLSelectElement>('main.settings select')!;
    act(() => {
      microphone.value = '';
      microphone.dispatchEvent(new Event('change', { bubbles: true }));
    });
    expect(phone.setMicrophone).toHaveBeenLastCalledWith('');
    const callVolume = host.querySelector<HTMLInputElement>('main.settings input[type=range]')!;
    act(() => {
      callVolume.value = '250';
      callVolume.dispatchEvent(new Event('input', { bubbles: true }));
    });
    expect(phone.setCallVolume).toHaveBeenLastCalledWith(250);
  });

  it.each([
    ['dialling', 'dialing'],
    ['ringing', 'ringing'],
    ['talking', 'active'],
  ] as const)('the updater a busy flag while %s, cleared when the call ends', (_, call) => {
    mount();
    expect(seen.busy.at(-1)).toBe(false);
    act(() => phone.publishState({ call }));
    expect(seen.busy.at(-1)).toBe(true);
    act(() => phone.publishState({ call: 'idle' }));
    expect(seen.busy.at(-1)).toBe(false);
  });
});

describe('the queue service', () => {
  it.each([
    ['signing in', 'signing-in', undefined, false],
    ['loading the configuration', 'loading', undefined, false],
    ['connected by hand', 'manual', account, false],
    ['signed in', 'auto', account, true],
  ] as const)('while %s: polled and its button shown only once signed in', (_, stage, signedIn, shown) => {
    mount(stage, signedIn);
    expect(seen.queuesAsked.at(-1)?.[0]).toBe(shown);
    expect(queueButton() !== null).toBe(shown);
  });

  it('absent: no button, no panel, no room for it, and the wish for the panel kept for when it is back', () => {
    localStorage.setItem('softphone.queuesOpen', 'open');
    seen.queues = queuesWith(false);
    mount();
    expect(queueButton()).toBeNull();
    expect(host.querySelector('aside.queues')).toBeNull();
    expect(seen.widths).toEqual([360]);
    expect(localStorage.getItem('softphone.queuesOpen')).toBe('open');

    act(() => seen.setQueues(queuesWith(true)));
    expect(host.querySelector('aside.queues')).not.toBeNull();
    expect(seen.widths.at(-1)).toBe(660);
    act(() => seen.setQueues(queuesWith(false)));
    expect(seen.widths.at(-1)).toBe(360);
    expect(localStorage.getItem('softphone.queuesOpen')).toBe('open');
  });
});

describe('the rail', () => {
  it('shows one view at a time', () => {
    mount();
    for (const [title, view] of [
      ['Símtöl', 'main.history'],
      ['Stillingar', 'main.settings'],
      ['Takkaborð', 'main.dialer'],
    ]) {
      click(`.rail button[title="${title}"]`);
      expect([...host.querySelectorAll('main')].map((main) => `main.${main.className}`)).toEqual([view]);
    }
  });

  it('opens and closes the queues panel with the queue button, storing the wish and moving the width', () => {
    mount();
    expect(host.querySelector('aside.queues')).toBeNull();
    act(() => (queueButton() as HTMLElement).click());
    expect(host.querySelector('aside.queues')).not.toBeNull();
    expect(localStorage.getItem('softphone.queuesOpen')).toBe('open');
    expect(seen.widths.at(-1)).toBe(660);
    act(() => (queueButton() as HTMLElement).click());
    expect(host.querySelector('aside.queues')).toBeNull();
    expect(localStorage.getItem('softphone.queuesOpen')).toBe('closed');
    expect(seen.widths.at(-1)).toBe(360);
  });
});

describe('the history view', () => {
  it('clears the stored and shown calls', () => {
    const record = { number: '1002', direction: 'out', outcome: 'answered', at: 1_700_000_000_000, seconds: 3 };
    localStorage.setItem('softphone.history', JSON.stringify([record]));
    mount();
    click('.rail button[title="Símtöl"]');
    expect(host.querySelectorAll('main.history li')).toHaveLength(1);
    click('main.history header button');
    expect(host.querySelectorAll('main.history li')).toHaveLength(0);
    expect(localStorage.getItem('softphone.history')).toBe('[]');
  });
});

describe('a call from a side view', () => {
  it.each([
    ['the history', '.rail button[title="Símtöl"]', 'main.history li button'],
    ['the people panel', '.rail button[title="Stillingar"]', 'aside.people li button[title="Hringja"]'],
  ])('from %s brings the dialpad back', (_, away, callButton) => {
    localStorage.setItem(
      'softphone.history',
      JSON.stringify([{ number: '1002', direction: 'out', outcome: 'answered', at: 1_700_000_000_000, seconds: 3 }]),
    );
    localStorage.setItem('softphone.peopleOpen', 'open');
    mount();
    click(away);
    expect(host.querySelector('main.dialer')).toBeNull();
    click(callButton);
    expect(phone.operations()).toHaveLength(1);
    expect(host.querySelector('main.dialer')).not.toBeNull();
  });
});
