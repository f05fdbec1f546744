import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { DirectoryEntry } from './shared/directory-entry';
import { FakeSession, type FakeSipAgent, fakeAgents } from './fakes/fake-sip-agent';
import { Phone } from './phone';
import { account, consultingPhone, energies, flush, registeredPhone, talkingPhone } from './fakes/phone-fixture';
import { initialPhoneState } from './shared/phone-state';
import { publishFrameMs } from './presence/presence';

const bjarni: DirectoryEntry = { name: 'Bjarni', extension: '1002', softphone: '1102' };
const gudrun: DirectoryEntry = { name: 'Guðrún', extension: '1003', softphone: '1103' };

const confirmed = '<dialog-info><dialog id="1"><state>Confirmed</state></dialog></dialog-info>';
const early = '<dialog-info><dialog id="1"><state>early</state></dialog></dialog-info>';
const terminated = '<dialog-info><dialog id="1"><state>terminated</state></dialog></dialog-info>';
const placing = '<dialog-info><dialog id="1" direction="initiator"><state>early</state></dialog></dialog-info>';
const sdp = 'v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\n';

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe('presence', () => {
  /** Line states reach the phone's state once a frame. */
  const frame = () => vi.advanceTimersByTime(publishFrameMs);

  it('subscribes to every distinct number when registered and publishes the merged state per colleague', async () => {
    const shared: DirectoryEntry = { name: 'Desk', extension: '1102', softphone: '' };
    const { phone, agent } = await registeredPhone({ contacts: [bjarni, shared] });
    expect(agent.subscriptions.map((s) => [s.target, s.expires, s.headers])).toEqual([
      ['sip:1002@pbx.test', 600, ['Accept: application/dialog-info+xml']],
      ['sip:1102@pbx.test', 600, ['Accept: application/dialog-info+xml']],
    ]);
    expect(phone.getState().presence).toEqual({});
    expect(agent.subscription('1002').notify('')).toBe(1);
    frame();
    expect(phone.getState().presence).toEqual({ '1002': 'unknown', '1102': 'unknown' });
    agent.subscription('1102').notify(early);
    frame();
    expect(phone.getState().presence).toEqual({ '1002': 'ringing', '1102': 'ringing' });
    expect(phone.getState().pickable).toEqual({ '1002': true, '1102': true });
    agent.subscription('1102').notify(placing);
    frame();
    expect(phone.getState().presence).toEqual({ '1002': 'ringing', '1102': 'ringing' });
    expect(phone.getState().pickable).toEqual({});
    agent.subscription('1002').notify(confirmed);
    frame();
    expect(phone.getState().presence).toEqual({ '1002': 'busy', '1102': 'ringing' });
    agent.subscription('1102').notify(terminated);
    agent.subscription('1002').notify(terminated);
    frame();
    expect(phone.getState().presence).toEqual({ '1002': 'idle', '1102': 'idle' });
  });

  it.each<[string, (agent: FakeSipAgent) => void, number]>([
    ['once the registered state is drawn', () => undefined, 2],
    ['not at all when the connection was lost before that', (agent) => agent.reports.connectionLost(new Error('gone')), 0],
  ])('subscribes %s', async (_name, meanwhile, subscriptions) => {
    const made = fakeAgents();
    const paints: (() => void)[] = [];
    const phone = new Phone({ createAgent: made.factory, afterPaint: (run) => paints.push(run) });
    await phone.start({ ...account, contacts: [bjarni] });
    const agent = made.last();
    agent.reports.registered();
    expect(phone.getState().registration).toBe('registered');
    expect(agent.subscriptions).toHaveLength(0);
    meanwhile(agent);
    paints.splice(0).forEach((paint) => paint());
    expect(agent.subscriptions).toHaveLength(subscriptions);
    await phone.stop();
  });

  it('empties the map on a lost connection and subscribes anew at the next registration', async () => {
    const { phone, agent } = await registeredPhone({ contacts: [bjarni] });
    agent.subscription('1002').notify(confirmed);
    agent.reports.connectionLost(new Error('gone'));
    expect(phone.getState().presence).toEqual({});
    expect(phone.getState().pickable).toEqual({});
    // The old subscriptions stay until the next registration replaces them.
    agent.subscription('1002').notify(early);
    frame();
    expect(phone.getState().presence).toEqual({ '1002': 'ringing' });
    agent.reports.registered();
    expect(agent.subscriptions.map((s) => s.disposed)).toEqual([true, true, false, false]);
  });

  it('follows a changed contact list at once, keeping the old map until the first NOTIFY', async () => {
    const { phone, agent } = await registeredPhone({ contacts: [bjarni] });
    agent.subscription('1002').notify(confirmed);
    frame();
    await phone.start({ ...account, contacts: [gudrun] });
    expect(agent.subscriptions.filter((s) => !s.disposed).map((s) => s.target)).toEqual([
      'sip:1003@pbx.test',
      'sip:1103@pbx.test',
    ]);
    expect(phone.getState().presence).toEqual({ '1002': 'busy' });
    agent.subscription('1103').notify(early);
    frame();
    expect(phone.getState().presence).toEqual({ '1003': 'ringing' });
  });

  it('gives numbers written two ways one subscription, and its state to every colleague listing it', async () => {
    const desk: DirectoryEntry = { name: 'Skrifborð', extension: '10-02', softphone: '' };
    const { phone, agent } = await registeredPhone({ contacts: [bjarni, desk] });
    expect(agent.subscriptions.map((s) => s.target)).toEqual(['sip:1002@pbx.test', 'sip:1102@pbx.test']);
    agent.subscription('1002').notify(early);
    frame();
    expect(phone.getState().presence).toEqual({ '1002': 'ringing', '10-02': 'ringing' });
    await phone.pickup(desk);
    expect(agent.ops('call')).toEqual(['call sip:**1002@pbx.test']);
  });

  it('ends every subscription on stop, and a late NOTIFY reaching the phone is accepted without effect', async () => {
    const { phone, agent } = await registeredPhone({ contacts: [bjarni] });
    agent.subscription('1002').notify(confirmed);
    const old = agent.subscriptions[0]!;
    await phone.stop();
    expect(agent.subscriptions.every((s) => s.disposed)).toBe(true);
    expect(phone.getState()).toEqual(initialPhoneState);
    expect(old.notifyLate(early)).toBe(1);
    expect(phone.getState()).toEqual(initialPhoneState);
    expect(phone.isBusy()).toBe(false);
  });

  it('a late NOTIFY of a replaced account changes nothing under the next one', async () => {
    const { phone, made, agent } = await registeredPhone({ contacts: [bjarni] });
    const old = agent.subscriptions[0]!;
    await phone.start({ ...account, extension: '1009', contacts: [bjarni] });
    made.last().reports.registered();
    made.last().subscription('1002').notify(terminated);
    expect(old.notifyLate(confirmed)).toBe(1);
    frame();
    expect(phone.getState().presence).toEqual({ '1002': 'idle' });
  });

  it('forgets every number\'s line state on a lost connection: a call that rang then is not picked up', async () => {
    const { phone, agent } = await registeredPhone({ contacts: [bjarni] });
    agent.subscription('1002').notify(early);
    agent.reports.connectionLost(new Error('gone'));
    await phone.pickup(bjarni);
    agent.reports.registered();
    await phone.pickup(bjarni);
    expect(agent.ops('call')).toEqual([]);
  });
});

describe('early media and ringback', () => {
  type Step = [number, string] | 'answer' | number;
  it.each<[string, Step[], boolean[]]>([
    ['180 without a body, then the answer', [[180, ''], 'answer'], [true, false]],
    ['183 without a body', [[183, '']], []],
    ['180, then 183 with silent early media', [[180, ''], [183, sdp], 2400, 100], [true, false, true]],
    ['183 with early media, then 180', [[183, sdp], [180, '']], [false]],
    ['silent early media that lasts', [[183, sdp], 5000], [false, true]],
  ])('%s', async (_name, steps, ringbacks) => {
    const { phone, agent } = await registeredPhone();
    await phone.call('1002');
    const session = agent.outgoing[0]!;
    energies.set(session, () => 0);
    const seen: boolean[] = [];
    phone.subscribe(() => {
      const { ringback } = phone.getState();
      if (ringback !== seen.at(-1) || seen.length === 0) seen.push(ringback);
    });
    for (const step of steps) {
      if (step === 'answer') agent.reports.established(session);
      else if (typeof step === 'number') await vi.advanceTimersByTimeAsync(step);
      else agent.progress.get(session)!({ status: step[0], body: step[1] });
      await flush();
    }
    expect(seen).toEqual(ringbacks);
  });

  it('plays early media at once and never asks for ringback when it carries sound', async () => {
    const { phone, agent, output } = await registeredPhone();
    await phone.call('1002');
    const session = agent.outgoing[0]!;
    session.stream = {} as MediaStream;
    let energy = 0;
    energies.set(session, () => (energy += 0.01));
    agent.progress.get(session)!({ status: 183, body: sdp });
    expect(output.log).toEqual([`play ${session.id}`]);
    await vi.advanceTimersByTimeAsync(10000);
    expect(phone.getState().ringback).toBe(false);
    expect(energy).toBeCloseTo(0.01); // one read, then the poll stopped
  });

  it('polls a new call afresh: the early media of the last call does not count', async () => {
    const { phone, agent } = await registeredPhone();
    await phone.call('1002');
    const first = agent.outgoing[0]!;
    agent.progress.get(first)!({ status: 183, body: sdp });
    agent.reports.ended(first);
    await phone.call('1003');
    const second = agent.outgoing[1]!;
    agent.progress.get(second)!({ status: 180, body: '' });
    expect(phone.getState().ringback).toBe(true);
  });

  it('handles a consult leg with early media and leaves the main call alone', async () => {
    const { phone, agent, leg, output, main } = await consultingPhone();
    leg.stream = {} as MediaStream;
    energies.set(leg, () => 0);
    agent.progress.get(leg)!({ status: 183, body: sdp });
    expect(output.log.at(-1)).toBe(`play ${leg.id}`);
    await vi.advanceTimersByTimeAsync(2500);
    expect(phone.getState().ringback).toBe(true);
    agent.reports.established(leg);
    expect(phone.getState()).toMatchObject({ ringback: false, consult: { answered: true } });
    expect(output.log.filter((line) => line === `play ${main.id}`)).toHaveLength(1);
  });
});

describe('hold', () => {
  it('holds once the far end confirms, and resumes on the next press', async () => {
    const { phone, agent, main } = await talkingPhone({ withAudio: true });
    const held = phone.toggleHold();
    await flush();
    expect(agent.ops('hold')).toEqual([`hold ${main.id}`]);
    expect(phone.getState().held).toBe(false);
    agent.reports.holdOutcome(main, true);
    await held;
    expect(phone.getState()).toMatchObject({ held: true });
    expect(phone.getState().problem).toBeUndefined();
    const resumed = phone.toggleHold();
    await flush();
    agent.reports.holdOutcome(main, false);
    await resumed;
    expect(agent.ops('unhold')).toEqual([`unhold ${main.id}`]);
    expect(phone.getState().held).toBe(false);
  });

  it.each<[string, (agent: FakeSipAgent, main: FakeSession) => Promise<void>, boolean]>([
    ['the far end refuses', async (agent, main) => agent.reports.holdOutcome(main, false), false],
    ['no outcome within 10 s', async () => void (await vi.advanceTimersByTimeAsync(10000)), false],
  ])('shows hold-failed when %s', async (_name, then, held) => {
    const { phone, agent, main } = await talkingPhone({ withAudio: true });
    const pressed = phone.toggleHold();
    await flush();
    await then(agent, main);
    await pressed;
    expect(phone.getState()).toMatchObject({ held, problem: 'hold-failed', call: 'active' });
  });

  it('refuses a press while a timed-out request is open, then follows its late outcome', async () => {
    const { phone, agent, main } = await talkingPhone({ withAudio: true });
    void phone.toggleHold();
    await vi.advanceTimersByTimeAsync(9999);
    expect(phone.getState().problem).toBeUndefined();
    await vi.advanceTimersByTimeAsync(1);
    expect(phone.getState()).toMatchObject({ held: false, problem: 'hold-failed' });
    await phone.toggleHold();
    expect(agent.ops('hold')).toHaveLength(1);
    agent.reports.holdOutcome(main, true);
    expect(phone.getState().held).toBe(true);
    expect(phone.getState().problem).toBeUndefined();
  });

  it('keeps hold-failed when the late outcome is a refusal', async () => {
    const { phone, agent, main } = await talkingPhone({ withAudio: true });
    void phone.toggleHold();
    await vi.advanceTimersByTimeAsync(10000);
    agent.reports.holdOutcome(main, false);
    expect(phone.getState()).toMatchObject({ held: false, problem: 'hold-failed' });
  });

  it('answers a second quick press with hold-failed, and the first still completes', async () => {
    const { phone, agent, main } = await talkingPhone({ withAudio: true });
    const first = phone.toggleHold();
    await flush();
    await phone.toggleHold();
    expect(phone.getState().problem).toBe('hold-failed');
    agent.reports.holdOutcome(main, true);
    await first;
    expect(phone.getState().held).toBe(true);
    expect(agent.ops('hold')).toHaveLength(1);
  });

  it('shows a request the library refuses at once as error, with nothing left in flight', async () => {
    const { phone, agent, main } = await talkingPhone({ withAudio: true });
    agent.failNext('hold', new Error('A hold request is already in progress.'));
    await phone.toggleHold();
    expect(phone.getState()).toMatchObject({ error: 'A hold request is already in progress.', held: false });
    expect(phone.getState().problem).toBeUndefined();
    const again = phone.toggleHold();
    await flush();
    agent.reports.holdOutcome(main, true);
    await again;
    expect(phone.getState().held).toBe(true);
  });

  it('leaves no hold-failed behind when the call ends while its request is open', async () => {
    const { phone, agent, main } = await talkingPhone({ withAudio: true });
    const pressed = phone.toggleHold();
    await flush();
    agent.reports.ended(main);
    await pressed;
    expect(phone.getState()).toMatchObject({ call: 'idle', held: false });
    expect(phone.getState().problem).toBeUndefined();
  });

  it('does nothing during a consult', async () => {
    const { phone, agent } = await consultingPhone();
    await phone.toggleHold();
    expect(agent.ops('unhold')).toEqual([]);
    expect(phone.getState().held).toBe(true);
  });
});

describe('mute', () => {
  it('mutes and unmutes the active call, and does nothing before it is active', async () => {
    const { phone, agent } = await registeredPhone();
    await phone.call('1002');
    phone.toggleMute();
    expect(phone.getState().muted).toBe(false);
    const main = agent.outgoing[0]!;
    agent.reports.established(main);
    phone.toggleMute();
    expect([phone.getState().muted, agent.isMuted(main)]).toEqual([true, true]);
    phone.toggleMute();
    expect([phone.getState().muted, agent.isMuted(main)]).toEqual([false, false]);
  });

  it('mutes only the consult leg during a consult', async () => {
    const { phone, agent, main, leg } = await consultingPhone();
    agent.reports.established(leg);
    phone.toggleMute();
    expect(phone.getState().muted).toBe(true);
    expect([agent.isMuted(leg), agent.isMuted(main)]).toEqual([true, true]); // main: silenced by the consult
    phone.toggleMute();
    expect(agent.isMuted(leg)).toBe(false);
  });

  it.each<[string, number, boolean]>([
    ['resumes with the microphone on when the user did not touch mute', 0, false],
    ['keeps the wish the user gave while silenced', 1, true],
  ])('after the consult leg ended it %s', async (_name, presses, mutedAfter) => {
    const { phone, agent, main, leg } = await consultingPhone();
    agent.reports.established(leg);
    agent.reports.ended(leg);
    expect(phone.getState()).toMatchObject({ muted: false, held: true });
    for (let i = 0; i < presses; i++) phone.toggleMute();
    expect(phone.getState().muted).toBe(mutedAfter);
    expect(agent.isMuted(main)).toBe(true); // still silenced
    const resumed = phone.toggleHold();
    await flush();
    agent.reports.holdOutcome(main, false);
    await resumed;
    const { muted, held } = phone.getState();
    expect([muted, agent.isMuted(main), held]).toEqual([mutedAfter, mutedAfter, false]);
  });

  it('leaves a main call the user muted before the consult muted after it', async () => {
    const { phone, agent, main } = await talkingPhone({ withAudio: true });
    phone.toggleMute();
    const started = phone.consult('1003');
    await flush();
    agent.reports.holdOutcome(main, true);
    await started;
    const leg = agent.outgoing[1]!;
    agent.reports.established(leg);
    const back = phone.cancelConsult();
    await flush();
    agent.reports.ended(leg);
    await flush();
    agent.reports.holdOutcome(main, false);
    await back;
    expect(phone.getState()).toMatchObject({ muted: true, held: false });
    expect(agent.isMuted(main)).toBe(true);
  });
});

describe('DTMF', () => {
  const keys = ['5', '#', '*', 'A', ',', 'E', '12', ''];
  it.each(keys)('hands the key %j to the library as it is, on the main call', async (key) => {
    const { phone, agent, main } = await talkingPhone({ withAudio: true });
    await phone.sendDtmf(key);
    expect(agent.ops('dtmf')).toEqual([`dtmf ${main.id} ${key}`]);
    expect(phone.getState().error).toBeUndefined();
  });

  it('shows a key or call the library refuses as the error, with the library\'s message', async () => {
    const { phone, agent } = await talkingPhone({ withAudio: true });
    agent.failNext('dtmf', new Error('Invalid DTMF tone.'));
    await phone.sendDtmf('E');
    expect(phone.getState()).toMatchObject({ call: 'active', error: 'Invalid DTMF tone.' });
  });

  it('goes to the consult leg during a consult, and nowhere without a call', async () => {
    const { phone, agent, leg } = await consultingPhone();
    await phone.sendDtmf('7');
    expect(agent.ops('dtmf')).toEqual([`dtmf ${leg.id} 7`]);
    const idle = await registeredPhone();
    await idle.phone.sendDtmf('7');
    expect(idle.agent.ops('dtmf')).toEqual([]);
  });
});

describe('transfer', () => {
  it.each<[string, string[], 'reject' | undefined, string | undefined]>([
    ['accepted (100 then 200)', ['SIP/2.0 100 Trying', 'SIP/2.0 200 OK'], undefined, undefined],
    ['ringing', ['SIP/2.0 180 Ringing'], undefined, undefined],
    ['busy target', ['SIP/2.0 100 Trying', 'SIP/2.0 486 Busy Here'], undefined, 'transfer-failed'],
    ['declined', ['SIP/2.0 603 Declined'], undefined, 'transfer-failed'],
    ['a body without a status line', ['hello 500'], undefined, undefined],
    ['the REFER rejected', [], 'reject', 'transfer-failed'],
  ])('blind transfer, %s', async (_name, notifies, reject, problem) => {
    const { phone, agent, main } = await talkingPhone({ withAudio: true });
    await phone.transfer(' 1003-');
    expect(agent.ops('transfer')).toEqual([`transfer ${main.id} sip:1003@pbx.test`]);
    const handlers = agent.transfers[0]!;
    if (reject) handlers.onReject();
    const accepted = notifies.map((body) => {
      let count = 0;
      handlers.onNotify({ body, accept: () => (count++, Promise.resolve()) });
      return count;
    });
    expect(accepted).toEqual(notifies.map(() => 1));
    expect(phone.getState().problem).toBe(problem);
    // The phone never ends the referred call itself.
    expect(agent.ops('hangup')).toEqual([]);
    expect(phone.getState().call).toBe('active');
  });

  it('clears an earlier problem when a transfer starts, and ignores a failure after the call ended', async () => {
    const { phone, agent, main } = await talkingPhone({ withAudio: true });
    void phone.toggleHold();
    await flush();
    agent.reports.holdOutcome(main, false);
    await flush();
    expect(phone.getState().problem).toBe('hold-failed');
    await phone.transfer('1003');
    expect(phone.getState().problem).toBeUndefined();
    agent.reports.ended(main);
    agent.transfers[0]!.onNotify({ body: 'SIP/2.0 486 Busy Here', accept: () => Promise.resolve() });
    expect(phone.getState().problem).toBeUndefined();
  });

  it.each<[string, string, (agent: FakeSipAgent) => void, string]>([
    ['a number with no digits', 'abc', () => undefined, 'Ekki símanúmer: abc'],
    [
      'a REFER the library cannot send',
      '1003',
      (a) => a.failNext('transfer', new Error('Invalid session state Establishing')),
      'Invalid session state Establishing',
    ],
  ])('shows %s as error, with no problem', async (_name, number, arrange, error) => {
    const { phone, agent } = await talkingPhone({ withAudio: true });
    arrange(agent);
    await phone.transfer(number);
    expect(phone.getState().error).toBe(error);
    expect(phone.getState().problem).toBeUndefined();
  });
});

describe('consult', () => {
  it('silences and holds the main call, then dials the consult leg', async () => {
    const { phone, agent, main, leg } = await consultingPhone();
    expect(agent.isMuted(main)).toBe(true);
    expect(agent.ops('call')).toEqual(['call sip:1002@pbx.test', 'call sip:1003@pbx.test']);
    expect(phone.getState()).toMatchObject({ call: 'active', held: true, muted: false });
    expect(phone.getState().consult).toEqual({ peer: '1003', answered: false });
    agent.reports.established(leg);
    expect(phone.getState().consult).toEqual({ peer: '1003', answered: true });
  });

  it('does nothing while the main call rings', async () => {
    const { phone, agent } = await registeredPhone();
    agent.invite(new FakeSession(true, '5551201'));
    await phone.consult('1003');
    expect(agent.ops('hold')).toEqual([]);
  });

  it('does nothing during another consult or while the call is dialling', async () => {
    const { phone, agent } = await consultingPhone();
    await phone.consult('1004');
    expect(agent.ops('call')).toHaveLength(2);
    const dialling = await registeredPhone();
    await dialling.phone.call('1002');
    await dialling.phone.consult('1003');
    expect(dialling.agent.ops('hold')).toEqual([]);
  });

  it('needs no new hold for a main call the user already held', async () => {
    const { phone, agent, main } = await talkingPhone({ withAudio: true });
    const held = phone.toggleHold();
    await flush();
    agent.reports.holdOutcome(main, true);
    await held;
    await phone.consult('1003');
    expect(agent.ops('hold')).toHaveLength(1);
    expect(agent.ops('call')).toHaveLength(2);
    expect(agent.isMuted(main)).toBe(true);
  });

  it.each<[string, (agent: FakeSipAgent, main: FakeSession) => Promise<void>]>([
    ['the far end refuses the hold', async (agent, main) => agent.reports.holdOutcome(main, false)],
    ['the hold is not confirmed in 10 s', async () => void (await vi.advanceTimersByTimeAsync(10000))],
  ])('places no consult leg and ends the silence when %s', async (_name, then) => {
    const { phone, agent, main } = await talkingPhone({ withAudio: true });
    const started = phone.consult('1003');
    await flush();
    await then(agent, main);
    await started;
    expect(agent.ops('call')).toHaveLength(1);
    expect(agent.isMuted(main)).toBe(false);
    expect(phone.getState()).toMatchObject({ problem: 'hold-failed', muted: false });
    expect(phone.getState().consult).toBeUndefined();
  });

  it('keeps the main call held and silenced when the consult leg cannot be placed', async () => {
    const { phone, agent, main } = await talkingPhone({ withAudio: true });
    agent.failNext('call', new Error('Maximum number of sessions'));
    const started = phone.consult('1003');
    await flush();
    agent.reports.holdOutcome(main, true);
    await started;
    expect(phone.getState()).toMatchObject({ error: 'Maximum number of sessions', held: true });
    expect(agent.isMuted(main)).toBe(true);
    // The hold button resumes it and ends the silence.
    const resumed = phone.toggleHold();
    await flush();
    agent.reports.holdOutcome(main, false);
    await resumed;
    expect(agent.isMuted(main)).toBe(false);
  });

  it.each<[string, (parts: Awaited<ReturnType<typeof talkingPhone>>) => void]>([
    ['the connection is lost', ({ agent }) => agent.reports.connectionLost(new Error('gone'))],
    ['the main call ends', ({ agent, main }) => agent.reports.ended(main)],
  ])('places no consult leg and shows no failure when %s while the hold waits', async (_name, interrupt) => {
    const parts = await talkingPhone({ withAudio: true });
    const started = parts.phone.consult('1003');
    await flush();
    interrupt(parts);
    await started;
    expect(parts.agent.ops('call')).toHaveLength(1);
    expect(parts.phone.getState()).toMatchObject({ call: 'idle' });
    expect(parts.phone.getState().problem).toBeUndefined();
    // The action slot is free again: a new call goes out.
    if (parts.phone.getState().registration !== 'registered') parts.agent.reports.registered();
    await parts.phone.call('1004');
    expect(parts.agent.ops('call')).toEqual(['call sip:1002@pbx.test', 'call sip:1004@pbx.test']);
  });

  it('places no consult leg when the main call ends while the media for it is prepared', async () => {
    const parts = await registeredPhone();
    let release!: () => void;
    let slow = false;
    await parts.phone.start({
      ...account,
      iceServers: () => (slow ? new Promise((resolve) => (release = () => resolve([]))) : Promise.resolve([])),
    });
    await parts.phone.call('1002');
    const main = parts.agent.outgoing[0]!;
    parts.agent.reports.established(main);
    slow = true;
    const started = parts.phone.consult('1003');
    await flush();
    parts.agent.reports.holdOutcome(main, true);
    await flush();
    parts.agent.reports.ended(main);
    release();
    await started;
    expect(parts.agent.ops('call')).toHaveLength(1);
    expect(parts.phone.getState().call).toBe('idle');
  });

  it('refers the held main call to the consult leg only once the leg is answered', async () => {
    const { phone, agent, main, leg } = await consultingPhone();
    await phone.completeTransfer();
    expect(agent.ops('transfer')).toEqual([]);
    agent.reports.established(leg);
    await phone.completeTransfer();
    expect(agent.ops('transfer')).toEqual([`transfer ${main.id} ${leg.id}`]);
    agent.transfers[0]!.onNotify({ body: 'SIP/2.0 404 Not Found', accept: () => Promise.resolve() });
    expect(phone.getState()).toMatchObject({ problem: 'transfer-failed', held: true, consult: { answered: true } });
  });

  it.each([['cancelConsult'], ['hangup']] as const)('%s ends the consult leg and resumes the main call', async (op) => {
    const { phone, agent, main, leg } = await consultingPhone();
    agent.reports.established(leg);
    const back = phone[op]();
    await flush();
    expect(agent.ops('hangup')).toEqual([`hangup ${leg.id}`]);
    agent.reports.ended(leg);
    expect(phone.getState().consult).toBeUndefined();
    await flush();
    agent.reports.holdOutcome(main, false);
    await back;
    expect(phone.getState()).toMatchObject({ call: 'active', held: false, muted: false });
    expect(agent.isMuted(main)).toBe(false);
  });

  it('leaves the main call held and silenced when the resume after a consult is not confirmed', async () => {
    const { phone, agent, main, leg } = await consultingPhone();
    const back = phone.cancelConsult();
    await flush();
    agent.reports.ended(leg);
    await vi.advanceTimersByTimeAsync(10000);
    await back;
    expect(phone.getState()).toMatchObject({ problem: 'hold-failed', held: true });
    expect(agent.isMuted(main)).toBe(true);
  });

  it('ends the silence when the resume after a consult is confirmed only after its time-out', async () => {
    const { phone, agent, main, leg } = await consultingPhone();
    const back = phone.cancelConsult();
    await flush();
    agent.reports.ended(leg);
    await vi.advanceTimersByTimeAsync(10000);
    await back;
    agent.reports.holdOutcome(main, false);
    expect(phone.getState()).toMatchObject({ call: 'active', held: false, muted: false });
    expect(phone.getState().problem).toBeUndefined();
    expect(agent.isMuted(main)).toBe(false);
  });

  it('lets the consult leg take over, still dialling, when the main call ends', async () => {
    const { phone, agent, main, leg } = await consultingPhone();
    agent.reports.ended(main);
    expect(phone.getState()).toMatchObject({ call: 'dialing', peer: '1003', held: false });
    expect(phone.getState().consult).toBeUndefined();
    agent.reports.established(leg);
    expect(phone.getState().call).toBe('active');
  });
});

describe('pickup', () => {
  it.each<[string, [string, string][], string[]]>([
    ['the desk number rings', [['1002', early]], ['call sip:**1002@pbx.test']],
    ['only the second number rings', [['1002', terminated], ['1102', early]], ['call sip:**1102@pbx.test']],
    ['the desk is busy, the second number rings', [['1002', confirmed], ['1102', early]], ['call sip:**1102@pbx.test']],
    ['nothing rings', [['1002', confirmed]], []],
    ['no state is known', [], []],
    ['the colleague places a call from the desk', [['1002', placing]], []],
    ['the desk places a call while the second number rings', [['1002', placing], ['1102', early]], ['call sip:**1102@pbx.test']],
    ['a call rang and was answered', [['1002', early], ['1002', confirmed]], []],
  ])('%s', async (_name, notifies, calls) => {
    const { phone, agent } = await registeredPhone({ contacts: [bjarni] });
    for (const [number, body] of notifies) agent.subscription(number).notify(body);
    await phone.pickup(bjarni);
    expect(agent.ops('call')).toEqual(calls);
  });
});

describe('a refused call', () => {
  it.each<[string, string, number | undefined, string | undefined]>([
    ['a number nobody has', '1009', 404, 'Númerið fannst ekki'],
    ['a busy number', '1104', 486, 'Á tali'],
    ['a number that does not answer', '1104', 480, 'Svarar ekki'],
    ['a status without a text of its own', '1104', 503, 'Símtal tókst ekki (503)'],
    ['a pickup with nothing ringing there any more', '**1002', 404, 'Ekkert símtal hringir þar lengur'],
    ['a pickup the PBX could not make', '**1002', 480, 'Ekki tókst að taka símtalið (480)'],
    ['a call this side ended before the answer', '1104', undefined, undefined],
  ])('%s tells why in the status line until the next call', async (_name, number, refusal, error) => {
    const { phone, agent } = await registeredPhone();
    await phone.call(number);
    agent.reports.ended(agent.outgoing[0]!, undefined, refusal);
    expect(phone.getState()).toMatchObject({ call: 'idle' });
    expect(phone.getState().error).toBe(error);
    await phone.call('1002');
    expect(phone.getState().error).toBeUndefined();
  });

  it('an answered call that ends says nothing', async () => {
    const { phone, agent } = await registeredPhone();
    await phone.call('1002');
    const session = agent.outgoing[0]!;
    agent.reports.established(session);
    agent.reports.ended(session);
    expect(phone.getState().error).toBeUndefined();
  });
});

describe('pulled calls', () => {
  const pulled = (value?: string) =>
    new FakeSession(true, '5551201', 'Jón', value === undefined ? {} : { 'x-softphone-pull': value });

  it.each<[string, string | undefined, number, FakeSession, boolean]>([
    ['the expected id', 'q-7', 0, pulled('q-7'), true],
    ['the id with blanks around it', 'q-7', 0, pulled(' q-7 '), true],
    ['the id in another case', 'q-7', 0, pulled('Q-7'), false],
    ['no header', 'q-7', 0, pulled(), false],
    ['20001 ms after expectPull', 'q-7', 20001, pulled('q-7'), false],
    ['after the expectation was cleared', undefined, 0, pulled('q-7'), false],
  ])('%s', async (_name, id, wait, session, answered) => {
    const { phone, agent } = await registeredPhone();
    phone.expectPull('q-7');
    if (id === undefined) phone.expectPull(undefined);
    await vi.advanceTimersByTimeAsync(wait);
    const seen: [string, boolean][] = [];
    phone.subscribe(() => seen.push([phone.getState().call, phone.getState().answering]));
    agent.invite(session);
    // Answered in the same turn it rings: no view ever sees it ringing unanswered.
    expect(seen.at(-1)).toEqual(['ringing', answered]);
    await flush();
    expect(agent.ops('answer')).toEqual(answered ? [`answer ${session.id}`] : []);
  });

  it('refuses a pulled call while busy and keeps expecting it', async () => {
    const { phone, agent } = await talkingPhone({ withAudio: true });
    phone.expectPull('q-7');
    const first = agent.invite(pulled('q-7'));
    expect(agent.log).toContain(`refuse ${first.id}`);
    agent.reports.ended(agent.outgoing[0]!);
    const second = agent.invite(pulled('q-7'));
    await flush();
    expect(agent.ops('answer')).toEqual([`answer ${second.id}`]);
  });

  it('answers only the first of two calls with the same id', async () => {
    const { phone, agent } = await registeredPhone();
    phone.expectPull('q-7');
    const first = agent.invite(pulled('q-7'));
    agent.reports.established(first);
    const second = agent.invite(pulled('q-7'));
    await flush();
    expect(agent.log).toContain(`refuse ${second.id}`);
    expect(agent.ops('answer')).toEqual([`answer ${first.id}`]);
  });
});
