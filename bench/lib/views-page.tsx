// The views-at-scale page: the real people panel, queues panel and history view, each mounted alone with N items
// and a stand-in phone, on `window.B`. Renders run synchronously, so one update's cost is measured from the change
// to the layout it causes.
import { type JSX, options, render } from 'preact';
import '../../interface/assets/style.css';
import type { HistoryRecord } from '../../interface/history';
import { initialPhoneState, type DirectoryEntry, type Phone, type PhoneState, type PresenceState } from '../../interface/phone';
import { type QueuesState, readQueuesReply } from '../../interface/queues';
import { HistoryView } from '../../interface/views/history';
import { PeoplePanel } from '../../interface/views/people';
import { QueuesPanel } from '../../interface/views/queues';

options.debounceRendering = (run) => run();

/** A phone that only holds a state record and tells its subscribers of each change. */
function standInPhone() {
  let state: PhoneState = { ...initialPhoneState, registration: 'registered' };
  const listeners = new Set<() => void>();
  const phone = {
    getState: () => state,
    subscribe(listener: () => void) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    publish(patch: Partial<PhoneState>) {
      state = { ...state, ...patch };
      for (const listener of [...listeners]) listener();
    },
    call: () => Promise.resolve(),
    pickup: () => Promise.resolve(),
    transfer: () => Promise.resolve(),
    consult: () => Promise.resolve(),
  };
  return phone;
}

const lines: PresenceState[] = ['idle', 'ringing', 'busy', 'idle'];
const root = () => document.getElementById('root')!;
/** Shows one view in the program's frame, so it gets the height and scrolling it has in the main window. */
const draw = (view: JSX.Element) => render(<div class="app">{view}</div>, root());
let phone = standInPhone();
let size = 0;
let step = 0;
let contacts: DirectoryEntry[] = [];
let queues: QueuesState;
let records: HistoryRecord[] = [];

const waitingCalls = (count: number, first: number) =>
  Array.from({ length: count }, (_, i) => ({
    id: String(first + i),
    name: `Innhringjandi ${first + i}`,
    number: `55${String(first + i).padStart(5, '0')}`,
    wait: 5 + ((first + i) % 300),
  }));

const historyRecord = (i: number): HistoryRecord => ({
  number: `4${String(i).padStart(4, '0')}`,
  ...(i % 3 === 0 && { name: `Kollegi ${i}` }),
  direction: i % 2 ? 'in' : 'out',
  outcome: (['answered', 'missed', 'no-answer', 'elsewhere'] as const)[i % 4],
  at: Date.now() - i * 600000,
  seconds: i % 4 === 0 ? 30 + (i % 500) : 0,
});

const views = {
  people: {
    mount() {
      contacts = Array.from({ length: size }, (_, i) => ({
        name: `Kollegi ${i}`,
        extension: String(30001 + i),
        softphone: String(40001 + i),
      }));
      const presence = Object.fromEntries(contacts.map((c) => [c.extension, 'idle' as PresenceState]));
      phone.publish({ presence });
      draw(<PeoplePanel phone={phone as unknown as Phone} contacts={contacts} onCalled={() => {}} />);
    },
    // One NOTIFY: one colleague's line state changes.
    update() {
      const entry = contacts[(step * 7) % size]!;
      phone.publish({ presence: { ...phone.getState().presence, [entry.extension]: lines[step % 4]! } });
    },
  },
  queues: {
    mount() {
      queues = {
        queues: [
          { queue: 'a', name: 'Þjónustuver', calls: waitingCalls(size - (size >> 1), 0) },
          { queue: 'b', name: 'Reikningar', calls: waitingCalls(size >> 1, 100000) },
        ],
        fetchedAt: Date.now(),
        available: true,
        failed: false,
        refresh: () => {},
      };
      views.queues.draw();
    },
    draw() {
      draw(<QueuesPanel phone={phone as unknown as Phone} queues={queues} onPulled={() => {}} />);
    },
    // One poll: the first caller was answered, a new one came, the others waited 3 s more.
    update() {
      queues = {
        ...queues,
        fetchedAt: Date.now(),
        queues: queues.queues.map((queue, q) => ({
          ...queue,
          calls: [...queue.calls.slice(1), ...waitingCalls(1, 200000 + q * 50000 + step)].map((c) => ({ ...c, wait: c.wait + 3 })),
        })),
      };
      views.queues.draw();
    },
  },
  history: {
    mount() {
      records = Array.from({ length: size }, (_, i) => historyRecord(i + 1));
      views.history.draw();
    },
    draw() {
      draw(
        <HistoryView phone={phone as unknown as Phone} records={records} contacts={[]} onCalled={() => {}} onClear={() => {}} />,
      );
    },
    // One call ended: its record goes on top and the oldest drops off.
    update() {
      records = [historyRecord(100000 + step), ...records.slice(0, size - 1)];
      views.history.draw();
    },
  },
};

const B = {
  /** Times reading a queue service reply of `count` callers in two queues `runs` times, from its body. */
  async readReply(count: number, runs: number) {
    const text = JSON.stringify({
      queues: [
        { queue: 'a', name: 'Þjónustuver', calls: waitingCalls(count - (count >> 1), 0) },
        { queue: 'b', name: 'Reikningar', calls: waitingCalls(count >> 1, 100000) },
      ],
    });
    const times: number[] = [];
    let outcome = '';
    for (let i = 0; i < runs; i++) {
      const response = new Response(text);
      const start = performance.now();
      outcome = await readQueuesReply(response).then(
        (queues) => `${queues.length} queues`,
        (failure: Error) => failure.message,
      );
      times.push(performance.now() - start);
    }
    return { bytes: new TextEncoder().encode(text).length, times, outcome };
  },
  mount(kind: keyof typeof views, count: number) {
    render(null, root());
    phone = standInPhone();
    size = count;
    step = 0;
    const start = performance.now();
    if (count > 0) views[kind].mount();
    void root().getBoundingClientRect().height; // style and layout of the first drawing
    return { nodes: document.getElementsByTagName('*').length, ms: performance.now() - start };
  },
  /** Times `times` updates: each from the change to the forced layout, and to the frame after it. */
  async updates(kind: keyof typeof views, times: number) {
    const sync: number[] = [];
    const framed: number[] = [];
    for (let i = 0; i < times; i++) {
      step += 1;
      const start = performance.now();
      views[kind].update();
      void root().getBoundingClientRect().height; // style and layout of the change
      sync.push(performance.now() - start);
      await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
      framed.push(performance.now() - start);
    }
    return { sync, framed };
  },
};

Object.assign(window, { B });
