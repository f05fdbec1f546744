import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { initialPhoneState, type Phone, type PhoneState } from '../../phone';
import type { CallQueue, QueuesState } from '../../queues';
import { QueuesButton } from './queues-button';
import { QueuesPanel } from './queues-panel';

/** The members of the phone the panel uses, with a way to publish a new record. */
function fakePhone(first: Partial<PhoneState> = {}) {
  let state: PhoneState = { ...initialPhoneState, registration: 'registered', ...first };
  const listeners = new Set<() => void>();
  const expectPull = vi.fn();
  return {
    phone: {
      getState: () => state,
      subscribe(listener: () => void) {
        listeners.add(listener);
        return () => listeners.delete(listener);
      },
      expectPull,
    } as unknown as Phone,
    expectPull,
    publish(patch: Partial<PhoneState>) {
      state = { ...state, ...patch };
      listeners.forEach((listener) => listener());
    },
  };
}

const fetchedAt = new Date(2026, 11, 17, 10, 0, 0).getTime();

function queuesState(queues: CallQueue[], patch: Partial<QueuesState> = {}): QueuesState {
  return { queues, fetchedAt, available: true, failed: false, refresh: vi.fn(), ...patch };
}

const twoQueues: CallQueue[] = [
  {
    queue: 1,
    name: 'Þjónustuver',
    calls: [
      { id: 'a', name: 'Jón Jónsson', number: '5551201', wait: 30 },
      { id: 'b', number: '5551202', wait: 119 },
      { id: 'c', name: '', number: '', wait: 3725 },
    ],
  },
  { queue: 2, name: 'Sala', calls: [{ id: 'd', name: 'Katrín', wait: 125 }] },
  { queue: 3, name: 'Reikningar', calls: [] },
];

let host: HTMLElement;

beforeEach(() => {
  vi.useFakeTimers({ now: fetchedAt });
  host = document.createElement('div');
  document.body.append(host);
});

afterEach(() => {
  act(() => render(null, host));
  host.remove();
  vi.useRealTimers();
});

const text = (selector: string) => [...host.querySelectorAll(selector)].map((element) => element.textContent);
const pullButtons = () => [...host.querySelectorAll<HTMLButtonElement>('li button')];

function show(phone: Phone, queues: QueuesState, onPulled = vi.fn()) {
  act(() => render(<QueuesPanel phone={phone} queues={queues} onPulled={onPulled} />, host));
  return onPulled;
}

describe('QueuesButton', () => {
  it.each([
    [4, false, 'Biðraðir · 4 bíða', '4', null],
    [1, true, 'Biðraðir · 1 bíða', '1', 'open'],
    [0, false, 'Biðraðir', undefined, null],
  ])('count %i, open %s: title "%s", badge %s', (count, open, title, badge, className) => {
    const toggle = vi.fn();
    act(() => render(<QueuesButton count={count} open={open} toggle={toggle} />, host));
    const button = host.querySelector('button')!;
    expect(button.title).toBe(title);
    expect(button.getAttribute('class')).toBe(className);
    expect(button.querySelector('svg.icon')).not.toBeNull();
    expect(host.querySelector('.badge')?.textContent).toBe(badge);
    button.click();
    expect(toggle).toHaveBeenCalledOnce();
  });
});

describe('QueuesPanel', () => {
  it('lists each queue with its count and callers, their numbers and waited times', () => {
    show(fakePhone().phone, queuesState(twoQueues));
    expect(host.querySelector('aside')!.className).toBe('people queues');
    expect(text('h1')).toEqual(['Biðraðir']);
    expect(text('h2 .name')).toEqual(['Þjónustuver', 'Sala', 'Reikningar']);
    expect([...host.querySelectorAll('h2 .count')].map((e) => [e.className, e.textContent])).toEqual([
      ['count waiting', '3'],
      ['count waiting', '1'],
      ['count', '0'],
    ]);
    expect(text('.who .name')).toEqual(['Jón Jónsson', '5551202', 'Óþekkt númer', 'Katrín']);
    expect(text('.who .detail')).toEqual(['5551201 · 0:30', '1:59', '1:02:05', '2:05']);
    expect(text('section .notice')).toEqual(['Enginn bíður.']);
    expect(pullButtons().map((button) => [button.title, button.disabled])).toEqual(
      Array(4).fill(['Taka símtal úr biðröð', false]),
    );
  });

  it('shows a caller whose wait the service could not mean without a time, and keeps them pullable', () => {
    const odd: CallQueue = { queue: 1, name: 'A', calls: [{ id: 'x', name: 'Jón', number: '5551201' }, { id: 'y' }] };
    show(fakePhone().phone, queuesState([odd]));
    expect(text('.who .name')).toEqual(['Jón', 'Óþekkt númer']);
    expect(text('.who .detail')).toEqual(['5551201', '']);
    expect(host.querySelectorAll('.detail span')).toHaveLength(0);
    expect(pullButtons().map((button) => button.disabled)).toEqual([false, false]);
  });

  it('counts the waits up every second; 120 s and more are late', () => {
    show(fakePhone().phone, queuesState(twoQueues));
    const late = () => [...host.querySelectorAll('.detail span')].map((e) => e.className === 'late');
    expect(late()).toEqual([false, false, true, true]);
    act(() => {
      vi.advanceTimersByTime(1000);
    });
    expect(text('.who .detail')).toEqual(['5551201 · 0:31', '2:00', '1:02:06', '2:06']);
    expect(late()).toEqual([false, true, true, true]);
  });

  it('a failed poll keeps the list and its times count on from the last success', () => {
    const phone = fakePhone().phone;
    show(phone, queuesState(twoQueues));
    act(() => {
      vi.advanceTimersByTime(4000);
    });
    show(phone, queuesState(twoQueues, { failed: true }));
    expect(text('.notice')).toContain('Ekki tókst að sækja stöðu biðraða.');
    expect(text('.who .detail')[0]).toBe('5551201 · 0:34');
  });

  it('lists the first 50 callers of each queue and counts the rest', () => {
    const calls = (count: number, prefix: string) =>
      Array.from({ length: count }, (_, i) => ({ id: `${prefix}${i}`, number: `55${i}`, wait: i }));
    show(
      fakePhone().phone,
      queuesState([
        { queue: 1, name: 'Þjónustuver', calls: calls(2000, 'a') },
        { queue: 2, name: 'Sala', calls: calls(51, 'b') },
        { queue: 3, name: 'Reikningar', calls: calls(50, 'c') },
      ]),
    );
    expect([...host.querySelectorAll('section')].map((s) => s.querySelectorAll('li').length)).toEqual([50, 50, 50]);
    expect(text('h2 .count')).toEqual(['2000', '51', '50']);
    expect(text('section .notice.more')).toEqual(['1950 til viðbótar', '1 til viðbótar']);
    expect(text('.who .name')[49]).toBe('5549');
  });

  it('runs no clock while nobody waits', () => {
    show(fakePhone().phone, queuesState([{ queue: 1, name: 'A', calls: [] }]));
    expect(vi.getTimerCount()).toBe(0);
  });

  it.each([
    ['before the first poll', { fetchedAt: 0 }, []],
    ['after a failed first poll', { fetchedAt: 0, failed: true }, ['Ekki tókst að sækja stöðu biðraða.']],
    ['after a poll that found no queues', {}, ['Þú ert ekki í neinni biðröð.']],
    [
      'after a failed poll that followed an empty one',
      { failed: true },
      ['Ekki tókst að sækja stöðu biðraða.', 'Þú ert ekki í neinni biðröð.'],
    ],
  ])('%s shows the heading and %j', (_what, patch, notices) => {
    show(fakePhone().phone, queuesState([], patch));
    expect(text('h1')).toEqual(['Biðraðir']);
    expect(text('.notice')).toEqual(notices);
    expect(host.querySelector('section')).toBeNull();
  });

  it.each([
    ['during a call', { call: 'active' }],
    ['while ringing', { call: 'ringing' }],
    ['while not registered', { registration: 'connecting' }],
  ] as const)('disables every pull button %s', (_what, patch) => {
    const fake = fakePhone();
    show(fake.phone, queuesState(twoQueues));
    act(() => fake.publish(patch));
    expect(pullButtons().every((button) => button.disabled)).toBe(true);
  });
});

describe('QueuesPanel pull', () => {
  /** A pull service whose reply the test gives. */
  function stubPull() {
    let reply: (response: Response) => void = () => undefined;
    const fetch = vi.fn(() => new Promise<Response>((resolve) => (reply = resolve)));
    vi.stubGlobal('fetch', fetch);
    return {
      fetch,
      async answer(response: Response) {
        reply(response);
        await act(async () => {
          await vi.advanceTimersByTimeAsync(0);
        });
      },
    };
  }

  it.each([
    ['call_gone', new Response('{"error":"call_gone"}', { status: 409 }), 'Símtalið er ekki lengur í biðröð.'],
    ['an empty 409', new Response('', { status: 409 }), 'Ekki tókst að taka símtalið.'],
  ])('a pull refused with %s shows the problem line and polls again at once', async (_what, response, problem) => {
    const fake = fakePhone();
    const service = stubPull();
    const queues = queuesState(twoQueues);
    const onPulled = show(fake.phone, queues);
    act(() => pullButtons()[1]!.click());
    expect(fake.expectPull).toHaveBeenCalledWith('b');
    expect(pullButtons().every((button) => button.disabled)).toBe(true);
    // a second press while the first pull runs does nothing
    act(() => pullButtons()[0]!.click());
    expect(service.fetch).toHaveBeenCalledOnce();
    await service.answer(response);
    expect(text('.notice.problem')).toEqual([problem]);
    expect(fake.expectPull.mock.calls).toEqual([['b'], [undefined]]);
    expect(queues.refresh).toHaveBeenCalledOnce();
    expect(onPulled).not.toHaveBeenCalled();
    expect(pullButtons().some((button) => button.disabled)).toBe(false);
    // the next pull clears the line
    act(() => pullButtons()[0]!.click());
    expect(host.querySelector('.notice.problem')).toBeNull();
  });

  it('a pull the PBX takes hands over to the main view and keeps the expectation', async () => {
    const fake = fakePhone();
    const service = stubPull();
    const queues = queuesState(twoQueues);
    const onPulled = show(fake.phone, queues);
    act(() => pullButtons()[3]!.click());
    await service.answer(Response.json({ pulled: 'd' }));
    expect(onPulled).toHaveBeenCalledOnce();
    expect(queues.refresh).toHaveBeenCalledOnce();
    expect(fake.expectPull.mock.calls).toEqual([['d']]);
    expect(host.querySelector('.notice.problem')).toBeNull();
  });

  it('a pull that ends after the panel closed writes nothing to it', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const fake = fakePhone();
    const service = stubPull();
    const queues = queuesState(twoQueues);
    show(fake.phone, queues);
    act(() => pullButtons()[0]!.click());
    act(() => render(null, host));
    await service.answer(new Response('{"error":"call_gone"}', { status: 409 }));
    expect(host.innerHTML).toBe('');
    expect(errors).not.toHaveBeenCalled();
    expect(fake.expectPull.mock.calls).toEqual([['a'], [undefined]]);
    // reopened, the panel starts without the old problem
    show(fake.phone, queues);
    expect(host.querySelector('.notice.problem')).toBeNull();
  });
});
