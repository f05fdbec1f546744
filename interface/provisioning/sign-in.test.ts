import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { initialPhoneState, type RegistrationState, type StartOptions } from '../phone';
import type { ConfigDocument } from './config-document';
import { SignInSequence, type SignInStage, signInRetryMs, watchdogPeriodMs, watchdogThresholdMs } from './sign-in';

const doc = (extension = '1001', extra: Partial<ConfigDocument> = {}): ConfigDocument => ({
  sip: { wsUrl: 'wss://pbx.test:8443/ws', extension, password: `pw${extension}` },
  user: { displayName: 'Anna', login: 'anna' },
  directory: [{ name: 'Bjarni', extension: '1002', softphone: '2002' }],
  turn: { urls: 'turn:127.0.0.1:3478', username: 'u', credential: 'c', expiresAt: 0 },
  lan: { host: '127.0.0.1', port: 8443 },
  ...extra,
});

/** A promise settled by the test. */
function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: Error) => void;
  const promise = new Promise<T>((res, rej) => ((resolve = res), (reject = rej)));
  return { promise, resolve, reject };
}

class FakePhone {
  busy = false;
  registration: RegistrationState = 'offline';
  readonly starts: StartOptions[] = [];
  startAnswer: () => Promise<boolean> = () => Promise.resolve(true);
  isBusy = () => this.busy;
  start = (options: StartOptions) => {
    this.starts.push(options);
    return this.startAnswer();
  };
  getState = () => ({ ...initialPhoneState, registration: this.registration });
}

/** A sign-in sequence whose edge login and configuration answers come from queues the test fills. */
function setUp() {
  const phone = new FakePhone();
  const edgeLogins: ReturnType<typeof deferred<void>>[] = [];
  const fetches: ReturnType<typeof deferred<ConfigDocument>>[] = [];
  const showSettings = vi.fn();
  const providers: ConfigDocument[] = [];
  const sequence = new SignInSequence(phone, showSettings, {
    edgeLogin: () => {
      const next = deferred<void>();
      edgeLogins.push(next);
      return next.promise;
    },
    fetchConfig: () => {
      const next = deferred<ConfigDocument>();
      fetches.push(next);
      return next.promise;
    },
    iceServerProvider: (document) => {
      providers.push(document);
      return () => Promise.resolve([]);
    },
  });
  const stages: SignInStage[] = [sequence.getState().stage];
  sequence.subscribe(() => {
    const { stage } = sequence.getState();
    if (stages.at(-1) !== stage) stages.push(stage);
  });
  return { phone, sequence, edgeLogins, fetches, showSettings, providers, stages };
}

/** Lets every settled promise run its continuations. */
const settle = () => vi.advanceTimersByTimeAsync(0);

/** A sequence whose first sign-in found the configuration service down and fell back to the manual account. */
async function setUpAtManualFallBack() {
  const bed = setUp();
  const first = bed.sequence.signIn();
  bed.edgeLogins[0]!.resolve();
  await settle();
  bed.fetches[0]!.reject(new Error('down'));
  await first;
  return bed;
}

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe('a sign-in', () => {
  it.each([
    ['signed in, document loaded', 'ok', 'ok', false, ['signing-in', 'loading', 'auto'], '1001', 0],
    [
      'the sign-in window fails, the cookie still works',
      'fail',
      'ok',
      false,
      ['signing-in', 'loading', 'auto'],
      '1001',
      0,
    ],
    ['no configuration and none held', 'ok', 'fail', false, ['signing-in', 'loading', 'manual'], undefined, 1],
    ['no configuration, one held', 'ok', 'fail', true, ['signing-in', 'loading', 'auto'], '0900', 0],
  ] as const)('%s', async (_, edge, fetch, held, stages, extension, settingsShown) => {
    const bed = setUp();
    if (held) {
      const first = bed.sequence.signIn();
      bed.edgeLogins[0]!.resolve();
      await settle();
      bed.fetches[0]!.resolve(doc('0900'));
      await first;
      bed.stages.length = 0;
    }
    const done = bed.sequence.signIn();
    expect(bed.sequence.getState().stage).toBe('signing-in');
    if (edge === 'ok') bed.edgeLogins.at(-1)!.resolve();
    else bed.edgeLogins.at(-1)!.reject(new Error('a window labelled "edge-login" already exists'));
    await settle();
    expect(bed.sequence.getState().stage).toBe('loading');
    if (fetch === 'ok') bed.fetches.at(-1)!.resolve(doc());
    else bed.fetches.at(-1)!.reject(new Error('config service answered 503'));
    await done;
    expect(bed.stages).toEqual(stages);
    expect(bed.sequence.getState().account?.sip.extension).toBe(extension);
    expect(bed.showSettings).toHaveBeenCalledTimes(settingsShown);
    expect(bed.sequence.signInsInFlight()).toBe(0);
  });

  it('starts the phone with the document: account, display name, a fresh provider, the directory', async () => {
    const bed = setUp();
    const done = bed.sequence.signIn();
    bed.edgeLogins[0]!.resolve();
    await settle();
    const loaded = doc();
    bed.fetches[0]!.resolve(loaded);
    await done;
    expect(bed.phone.starts).toEqual([
      {
        wsUrl: 'wss://pbx.test:8443/ws',
        extension: '1001',
        password: 'pw1001',
        displayName: 'Anna',
        iceServers: expect.any(Function),
        contacts: loaded.directory,
      },
    ]);
    expect(bed.providers).toEqual([loaded]);
  });

  it('leaves out an empty display name, and takes a missing directory as no colleagues', async () => {
    const bed = setUp();
    const done = bed.sequence.signIn();
    bed.edgeLogins[0]!.resolve();
    await settle();
    const bare = doc('1001', { user: { displayName: '', login: 'anna' } }) as Partial<ConfigDocument>;
    delete bare.directory;
    bed.fetches[0]!.resolve(bare as ConfigDocument);
    await done;
    expect(bed.phone.starts[0]).not.toHaveProperty('displayName');
    expect(bed.phone.starts[0]!.contacts).toEqual([]);
  });

  it.each([
    ['fails', 'fail', ['auto'], false],
    ['loads a document', 'ok', ['auto'], true],
  ] as const)('a quiet one that %s moves the stage only on success', async (_, fetch, stages, started) => {
    const bed = await setUpAtManualFallBack();
    expect(bed.sequence.getState().stage).toBe('manual');
    bed.stages.length = 0;

    const quiet = bed.sequence.signIn(true);
    bed.edgeLogins[1]!.resolve();
    await settle();
    if (fetch === 'ok') bed.fetches[1]!.resolve(doc());
    else bed.fetches[1]!.reject(new Error('down'));
    await quiet;
    expect(bed.stages).toEqual(fetch === 'ok' ? stages : []);
    expect(bed.phone.starts.length > 0).toBe(started);
    expect(bed.showSettings).toHaveBeenCalledTimes(1);
  });

  it('does nothing at all while the phone is busy', async () => {
    const bed = setUp();
    bed.phone.busy = true;
    await bed.sequence.signIn();
    expect(bed.edgeLogins).toEqual([]);
    expect(bed.stages).toEqual(['signing-in']);
    expect(bed.sequence.signInsInFlight()).toBe(0);
  });

  it.each([
    [
      'a call is going on',
      (phone: FakePhone) => void (phone.busy = true),
      (phone: FakePhone) => void (phone.busy = false),
    ],
    [
      'the phone refuses to replace a busy account',
      (phone: FakePhone) => void (phone.startAnswer = () => Promise.resolve(false)),
      (phone: FakePhone) => void (phone.startAnswer = () => Promise.resolve(true)),
    ],
  ])('retries the start every 2 s while %s; the stage is auto at once', async (_, block, unblock) => {
    const bed = setUp();
    const done = bed.sequence.signIn();
    bed.edgeLogins[0]!.resolve();
    await settle();
    block(bed.phone);
    bed.fetches[0]!.resolve(doc());
    await settle();
    expect(bed.sequence.getState()).toEqual({ stage: 'auto' });
    const attempts = bed.phone.starts.length;
    await vi.advanceTimersByTimeAsync(signInRetryMs * 3);
    unblock(bed.phone);
    expect(bed.sequence.getState().account).toBeUndefined();
    await vi.advanceTimersByTimeAsync(signInRetryMs - 1);
    const before = bed.phone.starts.length;
    await vi.advanceTimersByTimeAsync(1);
    await done;
    expect(bed.phone.starts.length).toBe(before + 1);
    expect(attempts).toBeLessThanOrEqual(1);
    expect(bed.sequence.getState().account?.sip.extension).toBe('1001');
    expect(bed.sequence.signInsInFlight()).toBe(0);
  });

  it('counts itself out of flight when starting the phone throws, and fails with that', async () => {
    const bed = setUp();
    bed.phone.startAnswer = () => Promise.reject(new Error('The SIP server address is not a URL: '));
    const done = bed.sequence.signIn();
    bed.edgeLogins[0]!.resolve();
    await settle();
    bed.fetches[0]!.resolve(doc());
    await expect(done).rejects.toThrow('not a URL');
    expect(bed.sequence.getState()).toEqual({ stage: 'auto' });
    expect(bed.sequence.signInsInFlight()).toBe(0);
  });
});

describe('only the latest sign-in acts', () => {
  it('the older one gives up at its next step; only the newer starts the phone and writes the account', async () => {
    const bed = setUp();
    const older = bed.sequence.signIn();
    const newer = bed.sequence.signIn();
    expect(bed.sequence.signInsInFlight()).toBe(2);
    bed.edgeLogins[0]!.resolve();
    await older;
    expect(bed.fetches).toHaveLength(0);
    bed.edgeLogins[1]!.resolve();
    await settle();
    bed.fetches[0]!.resolve(doc('2001'));
    await newer;
    expect(bed.phone.starts.map((s) => s.extension)).toEqual(['2001']);
    expect(bed.sequence.getState().account?.sip.extension).toBe('2001');
  });

  it('an older start already issued still finishes but writes no account', async () => {
    const bed = setUp();
    const start = deferred<boolean>();
    bed.phone.startAnswer = () => start.promise;
    const older = bed.sequence.signIn();
    bed.edgeLogins[0]!.resolve();
    await settle();
    bed.fetches[0]!.resolve(doc('1001'));
    await settle();
    expect(bed.phone.starts).toHaveLength(1);
    const newer = bed.sequence.signIn();
    start.resolve(true);
    await older;
    expect(bed.sequence.getState()).toEqual({ stage: 'signing-in' });
    bed.edgeLogins[1]!.resolve();
    await settle();
    bed.fetches[1]!.reject(new Error('down'));
    await newer;
    expect(bed.sequence.getState()).toEqual({ stage: 'manual' });
  });

  it('the manual connect makes a running quiet sign-in give up; no automatic one follows', async () => {
    const bed = await setUpAtManualFallBack();
    const quiet = bed.sequence.signIn(true);
    bed.sequence.onManual();
    bed.edgeLogins[1]!.resolve();
    await quiet;
    expect(bed.fetches).toHaveLength(1);
    for (let tick = 0; tick < 10; tick++) bed.sequence.watchdogTick();
    await vi.advanceTimersByTimeAsync(watchdogThresholdMs * 2);
    for (let tick = 0; tick < 10; tick++) bed.sequence.watchdogTick();
    bed.sequence.onOnline();
    expect(bed.edgeLogins).toHaveLength(2);
    expect(bed.phone.starts).toEqual([]);
  });

  it('a sign-in that loads a document ends the manual override: back at the fall-back, it tries again', async () => {
    const bed = await setUpAtManualFallBack();
    bed.sequence.onManual();
    // Signed in again by the button: the document loads, but a second press overtakes the phone's start and fails.
    const start = deferred<boolean>();
    bed.phone.startAnswer = () => start.promise;
    const loaded = bed.sequence.signIn();
    bed.edgeLogins[1]!.resolve();
    await settle();
    bed.fetches[1]!.resolve(doc());
    await settle();
    const failed = bed.sequence.signIn();
    bed.edgeLogins[2]!.resolve();
    await settle();
    bed.fetches[2]!.reject(new Error('down'));
    await failed;
    start.resolve(true);
    await loaded;
    expect(bed.sequence.getState()).toEqual({ stage: 'manual' });
    bed.sequence.onOnline();
    expect(bed.edgeLogins).toHaveLength(4);
  });

  it('after a manual connect and a newer sign-in, an older one still in flight stays given up', async () => {
    const bed = setUp();
    const older = bed.sequence.signIn();
    bed.sequence.onManual();
    const newer = bed.sequence.signIn();
    bed.edgeLogins[0]!.resolve();
    await older;
    bed.edgeLogins[1]!.resolve();
    await settle();
    expect(bed.fetches).toHaveLength(1);
    bed.fetches[0]!.resolve(doc('2001'));
    await newer;
    expect(bed.phone.starts.map((s) => s.extension)).toEqual(['2001']);
  });

  it('a closed sequence stops its sign-ins and begins none', async () => {
    const bed = setUp();
    const running = bed.sequence.signIn();
    bed.sequence.close();
    bed.edgeLogins[0]!.resolve();
    await running;
    await bed.sequence.signIn();
    expect(bed.fetches).toHaveLength(0);
    expect(bed.edgeLogins).toHaveLength(1);
  });
});

describe('the online event', () => {
  it.each([
    ['auto', 'auto', false, 2, 'signing-in'],
    ['manual, not overridden', 'manual', false, 2, 'manual'],
    ['manual, overridden', 'manual', true, 1, 'manual'],
    ['loading', 'loading', false, 1, 'loading'],
  ] as const)('in %s', async (_, stage, override, edgeLogins, after) => {
    const bed = setUp();
    const first = bed.sequence.signIn();
    bed.edgeLogins[0]!.resolve();
    await settle();
    if (stage !== 'loading') {
      if (stage === 'auto') bed.fetches[0]!.resolve(doc());
      else bed.fetches[0]!.reject(new Error('down'));
      await first;
    }
    if (override) bed.sequence.onManual();
    bed.sequence.onOnline();
    expect(bed.edgeLogins).toHaveLength(edgeLogins);
    expect(bed.sequence.getState().stage).toBe(after);
  });
});

describe('the watchdog', () => {
  /** A sign-in that ended in `auto` with the phone started. */
  async function signedIn() {
    const bed = setUp();
    const first = bed.sequence.signIn();
    bed.edgeLogins[0]!.resolve();
    await settle();
    bed.fetches[0]!.resolve(doc());
    await first;
    return bed;
  }

  /** Ticks every `period` ms until a sign-in begins; the number of the tick that began it, counted from 1. */
  async function tickUntilSignIn(bed: Awaited<ReturnType<typeof signedIn>>, period: number, ticks = 10) {
    const before = bed.edgeLogins.length;
    for (let tick = 1; tick <= ticks; tick++) {
      bed.sequence.watchdogTick();
      if (bed.edgeLogins.length > before) return tick;
      await vi.advanceTimersByTimeAsync(period);
    }
    return undefined;
  }

  it.each([
    ['registered', 'registered', watchdogPeriodMs, undefined],
    ['offline', 'offline', watchdogPeriodMs, 5],
    ['connecting', 'connecting', watchdogPeriodMs, 5],
    ['failed', 'failed', watchdogPeriodMs, 5],
    ['offline, the timer a little early', 'offline', watchdogPeriodMs - 10, 6],
  ] as const)('%s: signs in again at tick %s', async (_, registration, period, tick) => {
    const bed = await signedIn();
    bed.phone.registration = registration;
    expect(await tickUntilSignIn(bed, period)).toBe(tick);
    // Quietly: the status line keeps its text.
    expect(bed.sequence.getState().stage).toBe('auto');
  });

  it('waits for a tick with no sign-in in flight, then measures afresh', async () => {
    const bed = await signedIn();
    bed.phone.registration = 'offline';
    const pending = bed.sequence.signIn(true);
    expect(await tickUntilSignIn(bed, watchdogPeriodMs, 8)).toBeUndefined();
    bed.edgeLogins[1]!.resolve();
    await settle();
    bed.fetches[1]!.reject(new Error('down'));
    await pending;
    expect(await tickUntilSignIn(bed, watchdogPeriodMs)).toBe(1);
    bed.edgeLogins[2]!.resolve();
    await settle();
    bed.fetches[2]!.reject(new Error('down'));
    await settle();
    expect(await tickUntilSignIn(bed, watchdogPeriodMs)).toBe(5);
  });

  it('forgets the time it first saw the phone unregistered once it is registered again', async () => {
    const bed = await signedIn();
    bed.phone.registration = 'offline';
    for (let tick = 0; tick < 3; tick++) {
      bed.sequence.watchdogTick();
      await vi.advanceTimersByTimeAsync(watchdogPeriodMs);
    }
    bed.phone.registration = 'registered';
    bed.sequence.watchdogTick();
    bed.phone.registration = 'offline';
    await vi.advanceTimersByTimeAsync(watchdogPeriodMs);
    expect(await tickUntilSignIn(bed, watchdogPeriodMs)).toBe(5);
  });

  it('after the manual fall-back keeps trying quietly; success moves the stage to auto', async () => {
    const bed = await setUpAtManualFallBack();
    bed.stages.length = 0;
    for (let tick = 0; tick <= watchdogThresholdMs / watchdogPeriodMs; tick++) {
      bed.sequence.watchdogTick();
      await vi.advanceTimersByTimeAsync(watchdogPeriodMs);
    }
    expect(bed.edgeLogins).toHaveLength(2);
    expect(bed.sequence.getState().stage).toBe('manual');
    bed.edgeLogins[1]!.resolve();
    await settle();
    bed.fetches[1]!.resolve(doc());
    await settle();
    expect(bed.stages).toEqual(['auto']);
    expect(bed.sequence.getState().account?.sip.extension).toBe('1001');
  });
});
