import { afterEach, beforeEach, describe, expect, it, onTestFinished, vi } from 'vitest';
import { FakeSession, type FakeSipAgent, type Gate, gate } from './fakes/fake-sip-agent';
import { isCompletedElsewhere } from './calls';
import {
  account,
  consultingPhone,
  makePhone,
  registeredPhone,
  ringingPhone,
  settle,
  talkingPhone,
} from './fakes/phone-fixture';
import type { Phone } from './phone';
import { retryAfterMs } from './registration';
import { type CallRecord, initialPhoneState } from './shared/phone-state';

describe('state record', () => {
  it('publishes a new record on every change and keeps it between changes', async () => {
    const { phone } = await registeredPhone();
    const seen: unknown[] = [];
    phone.subscribe(() => seen.push(phone.getState()));
    const before = phone.getState();
    expect(phone.getState()).toBe(before);
    await phone.call('');
    expect(seen).toHaveLength(1);
    expect(seen[0]).not.toBe(before);
    expect(phone.getState()).toMatchObject({ registration: 'registered', error: 'Ekki símanúmer: ' });
  });

  it('calls each listener once, in order, until it is removed', async () => {
    const { phone, agent } = await registeredPhone();
    const calls: string[] = [];
    const first = () => calls.push('first');
    const removeFirst = phone.subscribe(first);
    phone.subscribe(first);
    phone.subscribe(() => calls.push('second'));
    agent.reports.unregistered();
    removeFirst();
    agent.reports.registered();
    expect(calls).toEqual(['first', 'second', 'second']);
  });
});

describe('start and stop', () => {
  it('starts connecting, registers and shows registered', async () => {
    const { phone, made } = makePhone();
    const states: string[] = [];
    phone.subscribe(() => states.push(phone.getState().registration));
    expect(await phone.start(account)).toBe(true);
    const agent = made.last();
    expect(agent.log).toEqual(['connect', 'register']);
    expect(agent.options).toMatchObject({
      server: account.wsUrl,
      aor: 'sip:1001@pbx.test',
      authorizationUser: '1001',
      password: 'pw1001',
      displayName: 'Anna',
      maxSessions: 2,
      reconnectionAttempts: 10,
      reconnectionDelaySeconds: 4,
      keepAliveSeconds: 30,
      mediaOptions: { iceGatheringTimeout: 2000, peerConnectionConfiguration: { iceServers: [] } },
    });
    agent.reports.registered();
    expect(states).toEqual(['connecting', 'registered']);
  });

  it.each([
    ['wss://pbx.test/ws', true, ''],
    ['ws://127.0.0.1:8080', true, ''],
    ['ws://localhost:8080/ws', true, ''],
    ['ws://[::1]:8080/ws', true, ''],
    ['ws://pbx.test/ws', false, 'Vistfang símstöðvar verður að byrja á wss:// (ws://pbx.test/ws)'],
    ['https://pbx.test/ws', false, 'Vistfang símstöðvar verður að byrja á wss:// (https://pbx.test/ws)'],
    ['pbx.test', false, 'Vistfang símstöðvar er ekki gilt: pbx.test'],
  ])('server %s is accepted: %s', async (wsUrl, accepted, refusal) => {
    const { phone, made } = makePhone();
    const started = phone.start({ ...account, wsUrl });
    if (accepted) {
      await expect(started).resolves.toBe(true);
      expect(made.agents).toHaveLength(1);
    } else {
      await expect(started).rejects.toThrow(refusal);
      expect(made.agents).toHaveLength(0);
      expect(phone.getState()).toMatchObject({ registration: 'failed', error: refusal });
    }
  });

  it('shows a session manager that cannot be made as failed, and the next start tries again', async () => {
    const { phone, made } = makePhone();
    made.fail = new Error('Failed to create valid URI from sip:@pbx.test');
    await expect(phone.start(account)).rejects.toThrow('Failed to create valid URI');
    expect(phone.getState()).toEqual({
      ...initialPhoneState,
      registration: 'failed',
      error: 'Failed to create valid URI from sip:@pbx.test',
    });
    expect(await phone.start(account)).toBe(true);
    expect(made.agents).toHaveLength(1);
    expect(phone.getState()).toEqual({ ...initialPhoneState, registration: 'connecting' });
  });

  it.each([
    ['connect', 'WebSocket closed'],
    ['register', 'transport error'],
  ] as const)('a failing %s leaves the registration failed with its message', async (op, message) => {
    const { phone, made } = makePhone();
    made.onMake = (agent) => agent.failNext(op, new Error(message));
    await phone.start(account);
    expect(phone.getState()).toMatchObject({ registration: 'failed', error: message });
  });

  it('keeps calls and registration when started again with the same account', async () => {
    const { phone, agent, made } = await talkingPhone();
    expect(await phone.start({ ...account })).toBe(true);
    expect(made.agents).toHaveLength(1);
    expect(agent.ops('register')).toHaveLength(1);
    expect(phone.getState()).toMatchObject({ registration: 'registered', call: 'active' });
  });

  it('declines another account while busy and changes nothing', async () => {
    const { phone, made, records } = await talkingPhone();
    const before = phone.getState();
    expect(await phone.start({ ...account, password: 'new' })).toBe(false);
    expect(made.agents).toHaveLength(1);
    expect(phone.getState()).toBe(before);
    expect(records).toEqual([]);
  });

  it('replaces the account when idle, and ignores the old agent from then on', async () => {
    const { phone, agent: old, made } = await registeredPhone();
    expect(await phone.start({ ...account, extension: '1003', password: 'pw1003' })).toBe(true);
    expect(old.log).toEqual(['connect', 'register', 'unregister', 'disconnect']);
    expect(made.agents).toHaveLength(2);
    expect(made.last().options.aor).toBe('sip:1003@pbx.test');
    expect(phone.getState()).toEqual({ ...initialPhoneState, registration: 'connecting' });
    old.reports.registered();
    old.reports.connectionLost(new Error('late'));
    old.invite(new FakeSession(true, '1002'));
    expect(phone.getState()).toEqual({ ...initialPhoneState, registration: 'connecting' });
  });

  it('takes the SIP domain from the options when given', async () => {
    const { phone, made } = makePhone();
    await phone.start({ ...account, domain: 'example.org' });
    expect(made.last().options.aor).toBe('sip:1001@example.org');
  });

  it.each([
    ['registered', ['unregister', 'disconnect']],
    ['failed', ['disconnect']],
  ] as const)('stop while %s sends %j and resets the record', async (registration, sent) => {
    const { phone, agent } = await registeredPhone();
    if (registration === 'failed') agent.reject(403);
    await phone.stop();
    expect(agent.log.slice(2)).toEqual(sent);
    expect(phone.getState()).toEqual(initialPhoneState);
  });

  it('stop with no account changes nothing', async () => {
    const { phone } = makePhone();
    const listener = vi.fn();
    phone.subscribe(listener);
    await phone.stop();
    expect(listener).not.toHaveBeenCalled();
    expect(phone.getState()).toBe(initialPhoneState);
  });

  it('runs a stop only after the start before it has connected', async () => {
    const { phone, made } = makePhone();
    const order: string[] = [];
    let opening!: Gate;
    made.onMake = (agent) => {
      opening = agent.block('connect');
    };
    const started = phone.start(account).then(() => order.push('started'));
    await settle();
    const agent = made.last();
    const stopped = phone.stop().then(() => order.push('stopped'));
    await settle();
    expect(agent.log).toEqual(['connect']);
    opening.open();
    await Promise.all([started, stopped]);
    expect(agent.log).toEqual(['connect', 'register', 'disconnect']);
    expect(order).toEqual(['started', 'stopped']);
  });

  it('ends every call with one end time when stopped', async () => {
    const { phone, records, agent } = await talkingPhone();
    await phone.stop();
    expect(records).toEqual([
      expect.objectContaining({ number: '1002', direction: 'out', endedAt: expect.any(Number) }),
    ]);
    agent.reports.ended(agent.outgoing[0]!);
    expect(records).toHaveLength(1);
  });
});

describe('the page going away', () => {
  it('ends every call in the same turn, each handed over once, and shows the phone idle', async () => {
    vi.useFakeTimers();
    onTestFinished(() => void vi.useRealTimers());
    const { phone, records, agent, main, leg } = await consultingPhone();
    phone.endCallsNow();
    // Nothing may wait for a later turn: the page is gone by then.
    expect(agent.ops('hangup')).toEqual([`hangup ${main.id}`, `hangup ${leg.id}`]);
    expect(records.map((record) => record.number)).toEqual(['1002', '1003']);
    expect(phone.getState()).toMatchObject({ call: 'idle', held: false });
    expect(phone.getState().consult).toBeUndefined();
    agent.reports.ended(main);
    agent.reports.ended(leg);
    expect(records).toHaveLength(2);
  });

  it('ends a call ringing here too (the agent answers it 480); with no call it does nothing', async () => {
    const { phone, records, agent, caller } = await ringingPhone();
    phone.endCallsNow();
    expect(agent.ops('hangup')).toEqual([`hangup ${caller.id}`]);
    expect(records).toEqual([expect.objectContaining({ number: '1002', direction: 'in' })]);
    phone.endCallsNow();
    expect(agent.ops('hangup')).toHaveLength(1);
  });
});

describe('registration back-off', () => {
  beforeEach(() => {
    vi.useFakeTimers({ now: 1_000_000 });
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  /** Rejects the next REGISTER and returns when the retry timer sent a new one, in ms. */
  async function retryDelay(agent: FakeSipAgent, status: number, retryAfter?: string): Promise<number> {
    const before = agent.ops('register').length;
    agent.reject(status, retryAfter);
    const start = Date.now();
    for (let waited = 0; waited <= 200_000; waited += 100) {
      await vi.advanceTimersByTimeAsync(100);
      if (agent.ops('register').length > before) return Date.now() - start;
    }
    throw new Error('no retry');
  }

  it('refuses the account on 401, 403 and 404: failed, with the problem, and nothing more is sent', async () => {
    for (const status of [401, 403, 404]) {
      const { phone, agent } = await registeredPhone();
      const seen: string[] = [];
      phone.subscribe(() => seen.push(phone.getState().registration));
      agent.reject(status);
      expect(seen).toEqual(['offline', 'failed']);
      expect(phone.getState()).toMatchObject({ registration: 'failed', problem: 'registration-refused' });
      await vi.advanceTimersByTimeAsync(300_000);
      expect(await agent.register().then(() => agent.log.at(-1))).toBe('register skipped');
      await phone.start(account);
      expect(agent.log.at(-1)).toBe('register');
    }
  });

  it.each([
    ['three rejections without Retry-After', [[503], [503], [503]], [5000, 10000, 20000]],
    ['Retry-After longer than the back-off', [[503, '30'], [503]], [30000, 10000]],
    ['Retry-After with blanks and a fraction', [[500, ' 7.5 ']], [7500]],
    ['Retry-After that is no plain number', [[503, '30s'], [503, 'Fri, 31 Dec 1999 23:59:59 GMT']], [5000, 10000]],
    ['a huge Retry-After', [[503, '999999999999']], [120000]],
    ['timeouts and transport failures', [[408], [503]], [5000, 10000]],
    [
      'back-off up to its cap',
      [[503], [503], [503], [503], [503], [503], [503]],
      [5000, 10000, 20000, 40000, 80000, 120000, 120000],
    ],
  ] as const)('%s', async (_name, rejections, delays) => {
    const { phone, agent } = await registeredPhone();
    const measured: number[] = [];
    for (const [status, retryAfter] of rejections as readonly (readonly [number, string?])[]) {
      measured.push(await retryDelay(agent, status, retryAfter));
      expect(phone.getState().registration).toBe('connecting');
    }
    expect(measured).toEqual(delays);
  });

  it('skips the library\'s own attempts during the back-off', async () => {
    const { agent } = await registeredPhone();
    agent.reject(503);
    await vi.advanceTimersByTimeAsync(3000);
    await agent.register();
    expect(agent.log.at(-1)).toBe('register skipped');
  });

  it('goes back to 5 s after a successful registration', async () => {
    const { agent } = await registeredPhone();
    expect(await retryDelay(agent, 503)).toBe(5000);
    expect(await retryDelay(agent, 503)).toBe(10000);
    agent.reports.registered();
    expect(await retryDelay(agent, 503)).toBe(5000);
  });

  it('keeps growing across starts until a registration succeeds', async () => {
    const { phone, agent } = await registeredPhone();
    expect(await retryDelay(agent, 503)).toBe(5000);
    expect(await retryDelay(agent, 503)).toBe(10000);
    await phone.start(account);
    expect(await retryDelay(agent, 503)).toBe(20000);
  });

  it('sends no retry once registered or stopped', async () => {
    const { phone, agent } = await registeredPhone();
    agent.reject(503);
    agent.reports.registered();
    await vi.advanceTimersByTimeAsync(10_000);
    expect(agent.ops('register')).toHaveLength(1);
    agent.reject(503);
    await phone.stop();
    await vi.advanceTimersByTimeAsync(10_000);
    expect(agent.ops('register')).toHaveLength(1);
  });
});

describe('connection reports', () => {
  it('an unexpected loss during a call ends it and shows connecting with the message until registered', async () => {
    const { phone, agent, records } = await talkingPhone();
    agent.reports.connectionLost(new Error('WebSocket closed unexpectedly'));
    expect(records).toEqual([
      expect.objectContaining({ number: '1002', answeredAt: expect.any(Number), endedAt: expect.any(Number) }),
    ]);
    expect(phone.getState()).toEqual({
      ...initialPhoneState,
      registration: 'connecting',
      error: 'WebSocket closed unexpectedly',
    });
    expect(phone.isBusy()).toBe(false);
    agent.reports.registered();
    expect(phone.getState()).toEqual({ ...initialPhoneState, registration: 'registered' });
  });

  it('a loss without an error shows offline and clears the error', async () => {
    const { phone, agent } = await registeredPhone();
    await phone.call('x');
    expect(phone.getState().error).toBeDefined();
    agent.reports.connectionLost();
    expect(phone.getState()).toEqual(initialPhoneState);
  });

  it('an unregistered report shows offline', async () => {
    const { phone, agent } = await registeredPhone();
    agent.reports.unregistered();
    expect(phone.getState().registration).toBe('offline');
  });
});

describe('placing and ending calls', () => {
  it('dials the normalised number at the account domain and follows the call to its end', async () => {
    const { phone, agent, output, records } = await registeredPhone();
    const seen: string[] = [];
    phone.subscribe(() => seen.push(phone.getState().call));
    await phone.call(' +354 555-1234 ');
    expect(agent.ops('call')).toEqual(['call sip:+3545551234@pbx.test']);
    expect(phone.getState()).toMatchObject({ call: 'dialing', peer: '+3545551234' });
    const callee = agent.outgoing[0]!;
    callee.stream = {} as MediaStream;
    agent.reports.established(callee);
    expect(output.log).toEqual([`play ${callee.id}`]);
    await phone.hangup();
    expect(agent.ops('hangup')).toEqual([`hangup ${callee.id}`]);
    agent.reports.ended(callee);
    expect(seen).toEqual(['dialing', 'active', 'idle']);
    expect(output.log.at(-1)).toBe(`stop ${callee.id}`);
    expect(records).toEqual([
      {
        number: '+3545551234',
        direction: 'out',
        startedAt: expect.any(Number),
        answeredAt: expect.any(Number),
        endedAt: expect.any(Number),
        elsewhere: false,
      },
    ]);
  });

  it.each([
    ['far-end text with URI parameters', '1000;transport=tcp?Replaces=abc', 'call sip:1000@pbx.test'],
    ['a pickup code', '**1002', 'call sip:**1002@pbx.test'],
  ])('builds the address only from the digits of %s', async (_name, number, sent) => {
    const { phone, agent } = await registeredPhone();
    await phone.call(number);
    expect(agent.ops('call')).toEqual([sent]);
  });

  it.each(['', 'abc', '+', ' - '])('refuses to dial %j, with an error', async (number) => {
    const { phone, agent, microphones } = await registeredPhone();
    await phone.call(number);
    expect(agent.ops('call')).toEqual([]);
    expect(phone.getState()).toMatchObject({ call: 'idle', error: `Ekki símanúmer: ${number}` });
    expect(phone.isBusy()).toBe(false);
    expect(microphones.opened.map((m) => m.closed())).toEqual([true]);
  });

  it.each<[string, (phone: Phone, agent: FakeSipAgent) => unknown]>([
    ['the account stops', (phone) => phone.stop()],
    ['the connection is lost', (_phone, agent) => agent.reports.connectionLost(new Error('gone'))],
  ])('gives up a call when %s while its microphone opens, and closes that microphone', async (_what, giveUp) => {
    const { phone, agent, microphones } = await registeredPhone();
    const opening = gate();
    microphones.openWhen = opening.promise;
    const placing = phone.call('1002');
    await settle();
    await giveUp(phone, agent);
    opening.open();
    await placing;
    expect(agent.ops('call')).toEqual([]);
    expect(microphones.opened.map((m) => m.closed())).toEqual([true]);
  });

  it('does nothing while a call exists, while one is being prepared, without account or while updating', async () => {
    const { phone, agent } = await talkingPhone();
    await phone.call('1003');
    expect(agent.ops('call')).toHaveLength(1);
    expect(phone.getState().error).toBeUndefined();

    const idle = makePhone();
    await idle.phone.call('1002');
    expect(idle.phone.getState()).toBe(initialPhoneState);

    const updating = await registeredPhone();
    expect(updating.phone.lockForUpdate()).toBe(true);
    await updating.phone.call('1002');
    expect(updating.agent.ops('call')).toEqual([]);
  });

  it.each([
    ['an outgoing call', (phone: Phone) => phone.call('1002')],
    ['an incoming call', async (_: Phone, agent: FakeSipAgent) => void agent.invite(new FakeSession(true, '1002'))],
  ])('%s clears the failure of an earlier one', async (_what, begin) => {
    const { phone, agent } = await registeredPhone();
    await phone.call('abc');
    expect(phone.getState().error).toBe('Ekki símanúmer: abc');
    await begin(phone, agent);
    expect(phone.getState()).toMatchObject({ peer: '1002' });
    expect(phone.getState().call).not.toBe('idle');
    expect(phone.getState().error).toBeUndefined();
  });

  it('holds the slot while the ICE servers are fetched: a second call is dropped, an INVITE is refused', async () => {
    const servers = gate();
    const list = [{ urls: 'turn:turn.test', username: 'u', credential: 'c' }];
    const { phone, agent } = await registeredPhone({ iceServers: () => servers.promise.then(() => list) });
    const first = phone.call('1002');
    void phone.call('1003');
    expect(phone.isBusy()).toBe(true);
    const intruder = agent.invite(new FakeSession(true, '1004'));
    expect(agent.log).toContain(`refuse ${intruder.id}`);
    servers.open();
    await first;
    expect(agent.ops('call')).toEqual(['call sip:1002@pbx.test']);
    expect(agent.options.mediaOptions.peerConnectionConfiguration.iceServers).toEqual(list);
    expect(phone.getState()).toMatchObject({ call: 'dialing', peer: '1002' });
  });

  it('a failing ICE provider leaves the phone idle with the error and the slot free', async () => {
    const { phone, agent } = await registeredPhone({ iceServers: () => Promise.reject(new Error('no TURN')) });
    await phone.call('1002');
    expect(agent.ops('call')).toEqual([]);
    expect(phone.getState()).toMatchObject({ call: 'idle', error: 'no TURN' });
    expect(phone.isBusy()).toBe(false);
  });

  it('a call operation that fails before making a session sets the error and leaves no record', async () => {
    const { phone, agent, records } = await registeredPhone();
    agent.failNext('call', new Error('Maximum number of sessions already exists.'));
    await phone.call('1002');
    expect(phone.getState()).toMatchObject({ call: 'idle', error: 'Maximum number of sessions already exists.' });
    expect(records).toEqual([]);
  });

  it('uses the chosen microphone as a preference', async () => {
    const { phone, agent, microphones } = await registeredPhone();
    phone.setMicrophone('mic-2');
    await phone.call('1002');
    expect(microphones.opened.map((m) => m.constraints)).toEqual([{ audio: { deviceId: 'mic-2' }, video: false }]);
    expect(agent.lastMedia).toEqual({ microphone: microphones.opened[0]!.stream });
  });

  it('drops an outgoing session it did not make (one the library started for a REFER)', async () => {
    const { phone, agent, records } = await registeredPhone();
    const stray = new FakeSession(false, '1005');
    agent.reports.newSession(stray);
    expect(agent.log).toContain(`dispose ${stray.id}`);
    agent.reports.ended(stray);
    expect(phone.getState().call).toBe('idle');
    expect(records).toEqual([]);
  });
});

describe('a call whose answer cannot be used', () => {
  it("shows the agent's reason as the error and hands the record over once", async () => {
    const { phone, agent, records } = await registeredPhone();
    await phone.call('1002');
    agent.reports.ended(agent.outgoing[0]!, 'Svarið var ónothæft');
    expect(phone.getState()).toMatchObject({ call: 'idle', error: 'Svarið var ónothæft' });
    expect(records).toHaveLength(1);
  });
});

describe('receiving calls', () => {
  it('rings, answers and records the caller', async () => {
    const { phone, agent, caller, records } = await ringingPhone();
    expect(phone.getState()).toMatchObject({ call: 'ringing', peer: 'Bjarni', answering: false });
    const accepted = agent.block('answer');
    const answering = phone.answer();
    expect(phone.getState().answering).toBe(true);
    void phone.answer();
    await settle();
    expect(agent.ops('answer')).toEqual([`answer ${caller.id}`]);
    // The library reports the session established before its answer operation settles.
    agent.reports.established(caller);
    accepted.open();
    await answering;
    expect(phone.getState()).toMatchObject({ call: 'active', answering: true });
    agent.reports.ended(caller);
    expect(phone.getState()).toMatchObject({ call: 'idle', answering: false });
    expect(records).toEqual([
      expect.objectContaining({
        number: '1002',
        name: 'Bjarni',
        direction: 'in',
        answeredAt: expect.any(Number),
        elsewhere: false,
      }),
    ]);
  });

  it('hangup while ringing declines; the record has no answer time', async () => {
    const { phone, agent, caller, records } = await ringingPhone();
    await phone.hangup();
    expect(agent.log.at(-1)).toBe(`decline ${caller.id}`);
    agent.reports.ended(caller);
    expect(records).toEqual([
      {
        number: '1002',
        name: 'Bjarni',
        direction: 'in',
        startedAt: expect.any(Number),
        endedAt: expect.any(Number),
        elsewhere: false,
      },
    ]);
  });

  it.each([
    ['SIP;cause=200;text="Call completed elsewhere"', true],
    ['sip ; CAUSE = 200 ;text="x"', true],
    ['SIP;cause=487', false],
    ['SIP;cause=2000', false],
    ['SIP;cause=200x', false],
    ['Q.850;cause=16, SIP;cause=200', false],
    [undefined, false],
  ])('a CANCEL with Reason %j marks elsewhere = %s', async (reason, elsewhere) => {
    expect(isCompletedElsewhere(reason)).toBe(elsewhere);
    const { agent, caller, records } = await ringingPhone();
    agent.reports.cancelled(caller, reason);
    agent.reports.ended(caller);
    expect(records).toEqual([expect.objectContaining({ elsewhere, direction: 'in' })]);
    expect(records[0]!.answeredAt).toBeUndefined();
  });

  it.each([
    ['a ringing call', async () => ({ ...(await ringingPhone()), first: undefined })],
    ['an active call', async () => ({ ...(await talkingPhone()), caller: undefined })],
  ])('refuses a second INVITE during %s with 486 and leaves the first alone', async (_name, make) => {
    const { phone, agent, records, caller, main } = { main: undefined, ...(await make()) };
    const first = (caller ?? main)!;
    const state = phone.getState();
    const before = agent.log.length;
    const second = agent.invite(new FakeSession(true, '1003'));
    agent.reports.ended(second);
    expect(agent.log.slice(before)).toEqual([`refuse ${second.id}`]);
    expect(phone.getState()).toBe(state);
    expect(records).toEqual([]);
    await phone.hangup();
    expect(agent.log.at(-1)).toMatch(new RegExp(`^(decline|hangup) ${first.id}$`));
    agent.reports.ended(first);
    expect(records).toEqual([expect.objectContaining({ number: '1002' })]);
  });

  it('refuses INVITEs while locked for an update, and takes them again once unlocked', async () => {
    const { phone, agent, records } = await registeredPhone();
    expect(phone.lockForUpdate()).toBe(true);
    expect(phone.lockForUpdate()).toBe(true);
    const refused = agent.invite(new FakeSession(true, '1002'));
    expect(agent.log).toContain(`refuse ${refused.id}`);
    expect(phone.getState().call).toBe('idle');
    agent.reports.ended(refused);
    expect(records).toEqual([]);
    phone.unlockForUpdate();
    agent.invite(new FakeSession(true, '1002'));
    expect(phone.getState().call).toBe('ringing');
    expect(phone.lockForUpdate()).toBe(false);
  });

  it('a failing ICE provider during answer keeps the call ringing', async () => {
    const parts = makePhone();
    await parts.phone.start({ ...account, iceServers: () => Promise.reject(new Error('no TURN')) });
    const agent = parts.made.last();
    agent.invite(new FakeSession(true, '1002'));
    await parts.phone.answer();
    expect(parts.phone.getState()).toMatchObject({ call: 'ringing', answering: false, error: 'no TURN' });
    expect(agent.ops('answer')).toEqual([]);
  });

  it("a microphone that does not open: declined, its reason shown; the call ends by the library's report", async () => {
    const { phone, agent, caller, records, microphones } = await ringingPhone();
    microphones.failNext = 'NotFoundError';
    await phone.answer();
    expect(agent.ops('answer')).toEqual([]);
    expect(agent.ops('decline')).toEqual([`decline ${caller.id}`]);
    expect(phone.getState()).toMatchObject({ error: 'Enginn hljóðnemi fannst', answering: false });
    agent.reports.ended(caller);
    expect(records).toEqual([expect.objectContaining({ direction: 'in' })]);
    expect(records[0]!.answeredAt).toBeUndefined();
  });

  it.each([
    ['no display name', new FakeSession(true, '1002'), { number: '1002' }, '1002'],
    ['no user and no display name', new FakeSession(true), { number: '' }, undefined],
  ])('a caller with %s', async (_name, session, record, peer) => {
    const { phone, agent, records } = await registeredPhone();
    agent.invite(session);
    expect(phone.getState().peer).toBe(peer);
    expect('peer' in phone.getState()).toBe(peer !== undefined);
    agent.reports.ended(session);
    expect(records[0]).toEqual(expect.objectContaining(record));
    expect('name' in records[0]!).toBe(false);
  });
});

describe('races with a lost connection', () => {
  it('an action that outlives forgetCalls neither dials nor frees the slot of a newer action', async () => {
    const providers = [gate(), gate()];
    let asked = 0;
    const { phone, agent } = await registeredPhone({ iceServers: () => providers[asked++]!.promise.then(() => []) });
    const old = phone.call('1002');
    agent.reports.connectionLost(new Error('gone'));
    expect(phone.isBusy()).toBe(false);
    agent.reports.registered();
    const fresh = phone.call('1003');
    expect(phone.isBusy()).toBe(true);
    providers[0]!.open();
    await old;
    expect(agent.ops('call')).toEqual([]);
    expect(phone.isBusy()).toBe(true);
    providers[1]!.open();
    await fresh;
    expect(agent.ops('call')).toEqual(['call sip:1003@pbx.test']);
  });

  it('an answer whose ICE wait outlives the call answers nothing', async () => {
    const servers = gate();
    const parts = makePhone();
    await parts.phone.start({ ...account, iceServers: () => servers.promise.then(() => []) });
    const agent = parts.made.last();
    const caller = agent.invite(new FakeSession(true, '1002'));
    const answering = parts.phone.answer();
    agent.reports.cancelled(caller, undefined);
    agent.reports.ended(caller);
    servers.open();
    await answering;
    expect(agent.ops('answer')).toEqual([]);
    expect(parts.phone.getState()).toMatchObject({ call: 'idle', answering: false });
  });

  it('a failure that arrives from an account already stopped shows nothing under the next account', async () => {
    const { phone, made, agent } = await registeredPhone();
    await phone.call('1002');
    agent.reports.established(agent.outgoing[0]!);
    const dtmf = agent.block('dtmf');
    const sending = phone.sendDtmf('5');
    await phone.stop();
    await phone.start({ ...account, extension: '1009' });
    made.last().reports.registered();
    dtmf.fail(new Error('socket closed'));
    await sending;
    expect(phone.getState()).toMatchObject({ registration: 'registered' });
    expect(phone.getState().error).toBeUndefined();
  });

  it('a lost connection during a consult hands over both records, main call first, with one end time', async () => {
    const { phone, agent, records } = await talkingPhone();
    // Each hand-over moves the clock on, so an end time taken per call would differ.
    vi.setSystemTime(Date.now());
    onTestFinished(() => {
      vi.useRealTimers();
    });
    phone.onCallEnded = (record) => {
      records.push(record);
      vi.setSystemTime(Date.now() + 1000);
    };
    const consulting = phone.consult('1003');
    await settle();
    agent.reports.holdOutcome(agent.outgoing[0]!, true);
    await consulting;
    agent.reports.established(agent.outgoing[1]!);
    agent.reports.connectionLost(new Error('gone'));
    expect(records.map((record) => record.number)).toEqual(['1002', '1003']);
    expect(records[0]!.endedAt).toBeDefined();
    expect(records[1]!.endedAt).toBe(records[0]!.endedAt);
    expect(phone.getState()).toMatchObject({ call: 'idle', registration: 'connecting' });
    expect(phone.getState().consult).toBeUndefined();
  });

  it.each<[string, (phone: Phone, agent: FakeSipAgent, main: FakeSession) => Promise<void> | void]>([
    ['the far end hangs up', (_phone, agent, main) => agent.reports.ended(main)],
    ['the connection is lost', (_phone, agent) => agent.reports.connectionLost(new Error('gone'))],
    ['the account stops', (phone) => phone.stop()],
  ])('hands the record over before the state changes when %s', async (_name, end) => {
    const { phone, agent, main } = await talkingPhone();
    const seen: string[] = [];
    phone.onCallEnded = () => seen.push(`record while ${phone.getState().call}`);
    phone.subscribe(() => seen.push(`state ${phone.getState().call}`));
    await end(phone, agent, main);
    expect(seen[0]).toBe('record while active');
    expect(seen.at(-1)).toBe('state idle');
  });

  it('a lost connection during a ringing call hands over one record and idles', async () => {
    const { phone, agent, records } = await ringingPhone();
    agent.reports.connectionLost(new Error('gone'));
    expect(records).toHaveLength(1);
    expect(phone.getState().call).toBe('idle');
  });
});

describe('onCallEnded failing in its owner', () => {
  it.each([
    ['throws', () => { throw new Error('storage full'); }],
    ['rejects', () => Promise.reject(new Error('storage full'))],
  ])('never leaves a call stuck when it %s', async (_name, failing) => {
    const { phone, agent, main: callee } = await talkingPhone();
    const logged = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    phone.onCallEnded = failing as (record: CallRecord) => void;
    agent.reports.ended(callee);
    await settle();
    expect(phone.getState().call).toBe('idle');
    expect(phone.isBusy()).toBe(false);
    await phone.call('1003');
    expect(phone.getState().call).toBe('dialing');
    expect(logged).toHaveBeenCalled();
  });
});

describe('call audio', () => {
  it('plays the far end through the output, falls back to the session element when that fails', async () => {
    const { agent, output, main: callee } = await talkingPhone();
    expect(output.log).toEqual([]);
    const element = agent.options.remoteAudio(callee);
    expect(element.muted).toBe(true);
    expect(agent.options.remoteAudio(callee)).toBe(element);
    output.failPlay = true;
    callee.stream = {} as MediaStream;
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    agent.reports.established(callee);
    expect(element.muted).toBe(false);
  });

  it('passes speaker and volume to the output', () => {
    const { phone, output } = makePhone();
    phone.setSpeaker('spk-1');
    phone.setCallVolume(150);
    expect(output.log).toEqual(['sink spk-1', 'volume 150']);
  });
});

describe('Retry-After', () => {
  it.each([
    ['30', 30000],
    [' 2.5 ', 2500],
    ['.5', 500],
    ['', 0],
    ['-5', 0],
    ['30s', 0],
    ['1e3', 0],
    [undefined, 0],
  ])('%j → %i ms', (value, ms) => {
    expect(retryAfterMs(value)).toBe(ms);
  });
});
