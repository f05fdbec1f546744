import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { initialPhoneState, Phone, type PhoneState } from '../phone';
import type { CallAudioOutput } from '../phone/media/audio-output';
import { fakeAgents, FakeSession, type FakeSipAgent } from '../phone/fakes/fake-sip-agent';
import { FakeMicrophones } from '../phone/fakes/phone-fixture';
import { type SignInStage, statusParts } from './status-text';

/** The status line as it reads. */
const statusText = (stage: SignInStage, state: PhoneState) =>
  statusParts(stage, state)
    .map((part) => (typeof part === 'string' ? part : part.outside))
    .join('');

beforeEach(() => void vi.useFakeTimers());
afterEach(() => void vi.useRealTimers());

const flush = () => vi.advanceTimersByTimeAsync(0);
const silent = { play() {}, stop() {}, setSink() {}, setVolume() {} } as unknown as CallAudioOutput;
const account = { wsUrl: 'wss://pbx.test/ws', extension: '1101', password: 'pw' };

/** A real phone engine over the fake SIP library. */
function engine() {
  const made = fakeAgents();
  const phone = new Phone({ createAgent: made.factory, output: silent, openMicrophone: new FakeMicrophones().open });
  const agent = (): FakeSipAgent => made.last();
  const main = () => agent().outgoing[0]!;
  const consultLeg = () => agent().outgoing[1]!;
  let caller: FakeSession | undefined;
  /** Runs an operation that asks the far end for a hold or resume, which the far end answers with `held`. */
  const withHoldOutcome = async (operation: Promise<void>, held: boolean) => {
    await flush();
    agent().reports.holdOutcome(main(), held);
    await operation;
  };
  const acts = {
    none: () => undefined,
    start: () => void phone.start(account),
    register: () => agent().reports.registered(),
    dial: (number: string) => () => phone.call(number),
    answered: () => agent().reports.established(main()),
    hold: () => withHoldOutcome(phone.toggleHold(), true),
    resume: () => withHoldOutcome(phone.toggleHold(), false),
    holdRefused: () => withHoldOutcome(phone.toggleHold(), false),
    consult: () => withHoldOutcome(phone.consult('200'), true),
    consultAnswered: () => agent().reports.established(consultLeg()),
    backToCaller: async () => {
      const back = phone.cancelConsult();
      await flush();
      agent().reports.ended(consultLeg());
      await withHoldOutcome(back, false);
    },
    ended: () => agent().reports.ended(main()),
    ringing: () => void (caller = agent().invite(new FakeSession(true, '1003', 'Guðrún'))),
    callerGaveUp: () => agent().reports.ended(caller!),
    refused: () => agent().reject(403),
  };
  return { phone, acts };
}

type Acts = ReturnType<typeof engine>['acts'];

describe('statusParts', () => {
  const steps: [SignInStage, (acts: Acts) => () => unknown, string][] = [
    ['signing-in', (a) => a.none, 'Skrái inn…'],
    ['loading', (a) => a.none, 'Sæki stillingar…'],
    ['auto', (a) => a.none, 'Ótengt'],
    ['auto', (a) => a.start, 'Tengist…'],
    ['auto', (a) => a.register, 'Tilbúið'],
    ['loading', (a) => a.none, 'Sæki stillingar…'],
    ['auto', (a) => a.dial('abc'), 'Ekki símanúmer: abc'],
    ['auto', (a) => a.dial('1002'), 'Hringi… · 1002'],
    ['auto', (a) => a.answered, 'Í símtali · 1002'],
    ['auto', (a) => a.hold, 'Í bið · 1002'],
    ['auto', (a) => a.resume, 'Í símtali · 1002'],
    ['auto', (a) => a.consult, 'Hringi… · 200 — 1002 í bið'],
    ['auto', (a) => a.consultAnswered, 'Kynning · 200 — 1002 í bið'],
    ['auto', (a) => a.backToCaller, 'Í símtali · 1002'],
    ['auto', (a) => a.holdRefused, 'Ekki tókst að setja í bið'],
    ['signing-in', (a) => a.none, 'Skrái inn…'],
    ['auto', (a) => a.ended, 'Tilbúið'],
    ['auto', (a) => a.ringing, 'Símtal berst · Guðrún'],
    ['manual', (a) => a.callerGaveUp, 'Tilbúið'],
    ['manual', (a) => a.refused, 'Símstöðin hafnaði innskráningu'],
  ];

  it('follows a real phone through registration, calls and their problems in order of precedence', async () => {
    const { phone, acts } = engine();
    const shown: string[] = [];
    for (const [stage, act] of steps) {
      await act(acts)();
      await flush();
      shown.push(statusText(stage, phone.getState()));
    }
    expect(shown).toEqual(steps.map(([, , text]) => text));
  });

  const registered: PhoneState = { ...initialPhoneState, registration: 'registered' };
  it.each<[string, Partial<PhoneState>, string]>([
    ['a problem before an error', { problem: 'transfer-failed', error: 'x' }, 'Flutningur mistókst'],
    ['an error before a consult', { error: 'Boom <b>', consult: { peer: '200', answered: true } }, 'Boom <b>'],
    [
      'a consult whose main call has no peer',
      { call: 'active', consult: { peer: '200', answered: false } },
      'Hringi… · 200 —  í bið',
    ],
    ['dialling a caller without a number', { call: 'dialing', peer: '' }, 'Hringi…'],
    ['ringing without a peer', { call: 'ringing' }, 'Símtal berst'],
    ['a registration value the labels do not know', { registration: 'lost' as never }, ''],
  ])('%s', (_what, patch, text) => {
    expect(statusText('auto', { ...registered, ...patch })).toBe(text);
  });
});
