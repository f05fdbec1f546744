import type { DirectoryEntry } from '../provisioning';
import { CallAudioOutput } from './audio-output';
import * as limits from './constants';
import { logger } from './log';
import { errorText, hostOf, normalizeNumber, sipUri } from './numbers';
import {
  type CallRecord,
  type IceServerProvider,
  idleCallState,
  initialPhoneState,
  type PhonePatch,
  type PhoneState,
  type PresenceState,
  type RegistrationState,
  type SipAccount,
  type StartOptions,
} from './phone-state';
import type {
  CallMedia,
  DialogSubscription,
  MediaOptions,
  ProvisionalResponse,
  SipAgent,
  SipAgentFactory,
  SipAgentReports,
  SipResponse,
  SipSession,
} from './sip-agent';
import { createSipAgent } from './sipjs-agent';

/** Kind of an outgoing session the engine makes. */
type SessionKind = 'call' | 'consult';

/** An action that holds the action slot: it gets the agent and a test that it is still current. */
type SlotAction = (agent: SipAgent, alive: () => boolean) => Promise<void>;

/** What a {@link Phone} is built from; tests replace the SIP library and the audio output. */
export interface PhoneParts {
  createAgent?: SipAgentFactory;
  output?: CallAudioOutput;
}

function sameAccount(a: SipAccount, b: SipAccount): boolean {
  return (
    a.wsUrl === b.wsUrl && a.extension === b.extension && a.password === b.password && a.displayName === b.displayName
  );
}

function isLoopback(host: string): boolean {
  return host === 'localhost' || host === '[::1]' || /^127\.\d{1,3}\.\d{1,3}\.\d{1,3}$/.test(host);
}

/** Refuses a server address that would carry the SIP password without TLS, except on this machine. */
function checkServer(wsUrl: string): void {
  let url: URL;
  try {
    url = new URL(wsUrl);
  } catch {
    throw new Error(`The SIP server address is not a URL: ${wsUrl}`);
  }
  if (url.protocol === 'wss:' || (url.protocol === 'ws:' && isLoopback(url.hostname))) return;
  throw new Error(`The SIP server address must begin with wss:// (${wsUrl})`);
}

/** Retry-After as milliseconds: a plain number of seconds, blanks and fractions allowed; anything else is 0. */
export function retryAfterMs(value: string | undefined): number {
  if (value === undefined || !/^\s*(\d+(\.\d*)?|\.\d+)\s*$/.test(value)) return 0;
  return Number(value) * 1000;
}

/** True for a Reason header value of the form SIP;cause=200 (the call was completed elsewhere). */
export function isCompletedElsewhere(reason: string | undefined): boolean {
  return reason !== undefined && /^\s*SIP\s*;\s*cause\s*=\s*200(?![A-Za-z0-9_])/i.test(reason);
}

/**
 * The phone engine: one account's SIP session manager, the calls and the call audio, published as one
 * {@link PhoneState} record. Made once by the main view and stopped when it unmounts.
 *
 * Every operation is called on the page's one thread and its promise never fails (failures become `error`), except
 * `start`, which fails when no session manager can be made for the account.
 */
export class Phone {
  /** Set by the owner: receives every finished call exactly once. A failure in it is logged and changes nothing. */
  onCallEnded?: (record: CallRecord) => void;

  private manager?: SipAgent;
  private account?: SipAccount;
  private lifecycle: Promise<unknown> = Promise.resolve();
  private session?: SipSession;
  private consultSession?: SipSession;
  private pending = false;
  private dropCount = 0;
  private updating = false;
  private expecting?: SessionKind;
  private silenced?: SipSession;
  private silencedUserMute = false;
  private autoAnswer?: SipSession;
  private readonly confirmedHold = new Map<SipSession, boolean>();
  private readonly holdInFlight = new Set<SipSession>();
  private readonly holdWaiters = new Map<SipSession, (held: boolean) => void>();
  private registerRetryMs = limits.registerRetryInitialMs;
  private registerRetryTimer?: ReturnType<typeof setTimeout>;
  private registerRefused = false;
  private registerNotBefore = 0;
  private readonly calls = new Map<SipSession, CallRecord>();
  private readonly audio = new Map<SipSession, HTMLAudioElement>();
  private readonly output: CallAudioOutput;
  private earlyMediaTimer?: ReturnType<typeof setInterval>;
  private domain = '';
  private state: PhoneState = initialPhoneState;
  private readonly listeners = new Set<() => void>();
  private iceServers?: IceServerProvider;
  private microphoneId = '';
  private contacts: DirectoryEntry[] = [];
  private subscribers: DialogSubscription[] = [];
  private readonly extensionStates = new Map<string, PresenceState>();
  private readonly mediaOptions: MediaOptions = {
    iceGatheringTimeout: limits.iceGatheringTimeoutMs,
    peerConnectionConfiguration: { iceServers: [] },
  };
  private readonly createAgent: SipAgentFactory;

  /** Makes the engine; nothing runs and nothing is sent until {@link Phone.start}. */
  constructor(parts: PhoneParts = {}) {
    this.createAgent = parts.createAgent ?? createSipAgent;
    this.output = parts.output ?? new CallAudioOutput();
  }

  // State record

  /** The current record; the same object until the next change. */
  getState(): PhoneState {
    return this.state;
  }

  /** Adds a listener called (without arguments) after every change; returns the function that removes it. */
  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }

  private set(patch: PhonePatch): void {
    const next: Record<string, unknown> = { ...this.state, ...patch };
    for (const key of Object.keys(patch)) if (next[key] === undefined) delete next[key];
    this.publish(next as unknown as PhoneState);
  }

  private reset(registration?: RegistrationState): void {
    this.publish(registration ? { ...initialPhoneState, registration } : { ...initialPhoneState });
  }

  private publish(next: PhoneState): void {
    this.state = next;
    for (const listener of [...this.listeners]) listener();
  }

  // Frame

  /** True while a main call exists or an action holds the slot. */
  isBusy(): boolean {
    return this.session !== undefined || this.pending;
  }

  /** Keeps new calls out while an update installs; false (and nothing changes) while busy. */
  lockForUpdate(): boolean {
    if (this.isBusy()) return false;
    this.updating = true;
    return true;
  }

  /** Lets calls in again after a failed installation. */
  unlockForUpdate(): void {
    this.updating = false;
  }

  /** Runs start and stop steps one after another; a failed step does not block the next. */
  private queue<T>(step: () => Promise<T>): Promise<T> {
    const next = this.lifecycle.then(step);
    this.lifecycle = next.catch(() => undefined);
    return next;
  }

  /** Lets one call, answer or consult be prepared at a time; a second is dropped, not queued. */
  private reserve(action: SlotAction): Promise<void> {
    if (this.pending || this.updating || !this.manager) return Promise.resolve();
    this.pending = true;
    const generation = this.dropCount;
    return this.run(async (agent) => {
      try {
        await action(agent, () => this.dropCount === generation && this.isLive(agent));
      } finally {
        // After forgetCalls the slot belongs to a newer generation.
        if (this.dropCount === generation) this.pending = false;
      }
    });
  }

  /** Runs a step with the current agent; its failure becomes `error`. Never fails. */
  private async run(step: (agent: SipAgent) => Promise<void> | void): Promise<void> {
    const agent = this.manager;
    if (!agent) return;
    try {
      await step(agent);
    } catch (failure) {
      this.set({ error: errorText(failure) });
    }
  }

  /** Runs a step on the main call as it is now; with no main call nothing happens. */
  private inCall(step: (agent: SipAgent, session: SipSession) => Promise<void> | void): Promise<void> {
    return this.run((agent) => {
      const session = this.session;
      if (session) return step(agent, session);
    });
  }

  private isLive(agent: SipAgent): boolean {
    return agent === this.manager;
  }

  /** Hands a finished call to the owner; the owner's failure must not keep the call from ending here. */
  private handOver(record: CallRecord): void {
    try {
      const result: unknown = this.onCallEnded?.(record);
      if (result instanceof Promise) result.catch((failure: unknown) => logger.error('onCallEnded failed', failure));
    } catch (failure) {
      logger.error('onCallEnded failed', failure);
    }
  }

  /** Hands over and drops every call at once (connection lost, account stopped); sends nothing. */
  private forgetCalls(): void {
    this.dropCount += 1;
    this.pending = false;
    this.stopEarlyMediaCheck();
    const endedAt = Date.now();
    for (const [session, record] of this.calls) {
      this.output.stop(session.id);
      this.holdWaiters.get(session)?.(false);
      this.handOver({ ...record, endedAt });
    }
    this.session = undefined;
    this.consultSession = undefined;
    this.autoAnswer = undefined;
    this.silenced = undefined;
    this.confirmedHold.clear();
    this.holdInFlight.clear();
    this.holdWaiters.clear();
    this.calls.clear();
    this.audio.clear();
  }

  /** The report handlers of one agent; each does nothing once that agent is no longer the current one. */
  private delegateFor(agentOf: () => SipAgent | undefined): SipAgentReports {
    const whileLive =
      <A extends unknown[]>(handler: (agent: SipAgent, ...args: A) => void) =>
      (...args: A): void => {
        const agent = agentOf();
        if (agent && this.isLive(agent)) handler(agent, ...args);
      };
    return {
      registered: whileLive((agent) => this.onRegistered(agent)),
      unregistered: whileLive(() => this.set({ registration: 'offline' })),
      connectionLost: whileLive((_agent, error?: Error) => this.onConnectionLost(error)),
      newSession: whileLive((agent, session: SipSession) => this.onNewSession(agent, session)),
      incomingRinging: whileLive((_agent, session: SipSession) => this.onIncomingRinging(session)),
      established: whileLive((_agent, session: SipSession) => this.onEstablished(session)),
      ended: whileLive((agent, session: SipSession) => this.onEnded(agent, session)),
      holdOutcome: whileLive((_agent, session: SipSession, held: boolean) => this.onHoldOutcome(session, held)),
      cancelled: whileLive((_agent, session: SipSession, reason: string | undefined) =>
        this.onCancelled(session, reason),
      ),
    };
  }

  // Account start, stop and registration

  /**
   * Runs an account. Yields false, changing nothing, when another account runs and the phone is busy; otherwise
   * true once the account runs (the registration's outcome arrives in the state). The same account again keeps
   * calls and registration and only connects and registers if needed.
   *
   * Fails when no session manager can be made for the account (a server address that does not parse or is not
   * `wss:`); the state then shows `failed` with the reason as `error`.
   */
  start(options: StartOptions): Promise<boolean> {
    return this.queue(() => this.doStart(options));
  }

  /** Unregisters (when registered) and disconnects the running account; every live call is handed over. */
  stop(): Promise<void> {
    return this.queue(() => this.doStop());
  }

  private async doStart(options: StartOptions): Promise<boolean> {
    const account: SipAccount = {
      wsUrl: options.wsUrl,
      extension: options.extension,
      password: options.password,
      ...(options.displayName !== undefined && { displayName: options.displayName }),
    };
    const running = this.manager;
    const same = running !== undefined && this.account !== undefined && sameAccount(this.account, account);
    if (running && !same && this.isBusy()) return false;
    this.iceServers = options.iceServers;
    const contacts = options.contacts ?? [];
    const contactsChanged = JSON.stringify(contacts) !== JSON.stringify(this.contacts);
    this.contacts = contacts;

    if (running && same) {
      if (contactsChanged && this.state.registration === 'registered') this.watchContacts(running);
      await this.connect(running);
      return true;
    }

    await this.doStop();
    this.domain = options.domain || hostOf(options.wsUrl);
    this.account = account;
    this.mediaOptions.peerConnectionConfiguration = { iceServers: [] };
    this.reset('connecting');
    let made: SipAgent | undefined;
    try {
      checkServer(account.wsUrl);
      made = this.createAgent({
        server: account.wsUrl,
        aor: sipUri(account.extension, this.domain),
        authorizationUser: account.extension,
        password: account.password,
        displayName: account.displayName,
        maxSessions: limits.maxSessions,
        reconnectionAttempts: limits.reconnectionAttempts,
        reconnectionDelaySeconds: limits.reconnectionDelaySeconds,
        keepAliveSeconds: limits.keepAliveSeconds,
        mediaOptions: this.mediaOptions,
        remoteAudio: (session) => this.audioFor(session),
        registerGuard: () => this.registerGuard(made),
        registerRejected: (response) => this.registrationRejected(made, response),
        reports: this.delegateFor(() => made),
      });
    } catch (failure) {
      // Without this the account would show "connecting" until the next start.
      this.set({ registration: 'failed', error: errorText(failure) });
      throw failure;
    }
    this.manager = made;
    await this.connect(made);
    return true;
  }

  private async connect(agent: SipAgent): Promise<void> {
    this.registerRefused = false;
    this.registerNotBefore = 0;
    try {
      if (!agent.isConnected()) await agent.connect();
      if (this.isLive(agent) && this.state.registration !== 'registered') await agent.register();
    } catch (failure) {
      if (this.isLive(agent)) this.set({ registration: 'failed', error: errorText(failure) });
    }
  }

  private async doStop(): Promise<void> {
    const old = this.manager;
    this.manager = undefined;
    this.account = undefined;
    clearTimeout(this.registerRetryTimer);
    this.registerRetryTimer = undefined;
    this.forgetCalls();
    this.dropSubscribers();
    this.mediaOptions.peerConnectionConfiguration = { iceServers: [] };
    if (!old) return;
    if (this.state.registration === 'registered') {
      await old.unregister().catch((failure: unknown) => logger.warn('unregister failed', failure));
    }
    await old.disconnect().catch((failure: unknown) => logger.warn('disconnect failed', failure));
    this.reset();
  }

  /** Asked by the library before each REGISTER but refreshes: true skips it. */
  private registerGuard(agent: SipAgent | undefined): boolean {
    return agent === undefined || !this.isLive(agent) || this.registerRefused || Date.now() < this.registerNotBefore;
  }

  private onRegistered(agent: SipAgent): void {
    this.registerRetryMs = limits.registerRetryInitialMs;
    clearTimeout(this.registerRetryTimer);
    this.registerRetryTimer = undefined;
    this.set({ registration: 'registered', error: undefined, problem: undefined });
    this.watchContacts(agent);
  }

  private onConnectionLost(error: Error | undefined): void {
    this.forgetCalls();
    this.extensionStates.clear();
    this.set({
      ...idleCallState,
      registration: error ? 'connecting' : 'offline',
      presence: {},
      error: error ? error.message : undefined,
    });
  }

  private registrationRejected(agent: SipAgent | undefined, response: SipResponse): void {
    if (!agent || !this.isLive(agent)) return;
    clearTimeout(this.registerRetryTimer);
    this.registerRetryTimer = undefined;
    if (limits.refusalStatuses.includes(response.status)) {
      this.registerRefused = true;
      this.set({ registration: 'failed', problem: 'registration-refused' });
      return;
    }
    this.set({ registration: 'connecting' });
    // A server's Retry-After is honoured up to the back-off cap, so a huge value cannot silence the phone.
    const wanted = Math.max(retryAfterMs(response.header('Retry-After')), this.registerRetryMs);
    const delay = Math.min(wanted, limits.registerRetryMaxMs);
    this.registerRetryMs = Math.min(this.registerRetryMs * 2, limits.registerRetryMaxMs);
    this.registerNotBefore = Date.now() + delay;
    this.registerRetryTimer = setTimeout(() => {
      this.registerRetryTimer = undefined;
      if (!this.isLive(agent)) return;
      const { registration } = this.state;
      if (registration === 'registered' || registration === 'failed') return;
      this.registerNotBefore = 0;
      agent.register().catch((failure: unknown) => logger.warn('register retry failed', failure));
    }, delay);
  }

  // Presence (subscriptions are made by the presence feature; these keep the account's lifecycle whole)

  /** Replaces the dialog subscriptions for the current contacts. */
  private watchContacts(agent: SipAgent): void {
    void agent;
  }

  /** Ends every dialog subscription and forgets every number's line state. */
  private dropSubscribers(): void {
    for (const subscriber of this.subscribers) {
      subscriber.dispose().catch((failure: unknown) => logger.debug('unsubscribe failed', failure));
    }
    this.subscribers = [];
    this.extensionStates.clear();
  }

  // Calls

  /** Chooses the microphone for the next call or answer ("" = default); a call in progress keeps its own. */
  setMicrophone(deviceId: string): void {
    this.microphoneId = deviceId;
  }

  /** Chooses the output device of call audio ("" = default). */
  setSpeaker(deviceId: string): void {
    this.output.setSink(deviceId);
  }

  /** Sets the call volume in percent (0–300). */
  setCallVolume(percent: number): void {
    this.output.setVolume(percent);
  }

  /**
   * Places a call to a number (only its digits, `*`, `#` and a leading `+` are used). Does nothing while a call
   * exists, another call or answer is being prepared, an update installs or no account runs.
   */
  call(number: string): Promise<void> {
    if (this.session) return Promise.resolve();
    return this.reserve(async (agent, alive) => {
      await this.prepareMedia();
      if (!this.session && alive()) await this.dial(agent, number, 'call');
    });
  }

  /** Answers the ringing main call. */
  async answer(): Promise<void> {
    const session = this.session;
    if (!session || this.state.call !== 'ringing' || this.state.answering) return;
    this.set({ answering: true });
    await this.reserve(async (agent, alive) => {
      await this.prepareMedia();
      if (this.session === session && alive()) await agent.answer(session, this.mediaConstraints());
    });
    if (this.session === session && this.state.call === 'ringing') this.set({ answering: false });
  }

  /** Declines the ringing main call (480) or ends it (CANCEL before an answer, BYE after). */
  hangup(): Promise<void> {
    return this.inCall((agent, session) =>
      this.state.call === 'ringing' ? agent.decline(session) : agent.hangup(session),
    );
  }

  /** Starts an outgoing session of the given kind; only here does the engine make sessions. */
  private async dial(agent: SipAgent, number: string, kind: SessionKind): Promise<void> {
    const target = normalizeNumber(number);
    if (target === '' || target === '+') throw new Error(`Not a phone number: ${number}`);
    this.stopEarlyMediaCheck();
    this.expecting = kind;
    let sent: Promise<void>;
    try {
      sent = agent.call(sipUri(target, this.domain), this.mediaConstraints(), (response) => this.progress(response));
    } finally {
      this.expecting = undefined;
    }
    await sent;
  }

  /** Writes the ICE servers for the next session into the media options the library reads. */
  private async prepareMedia(): Promise<void> {
    const iceServers = this.iceServers ? await this.iceServers() : [];
    this.mediaOptions.peerConnectionConfiguration = { iceServers };
  }

  private mediaConstraints(): CallMedia {
    // A plain deviceId is a preference: another microphone is used when the chosen one is gone.
    return { constraints: { audio: this.microphoneId ? { deviceId: this.microphoneId } : true, video: false } };
  }

  /** The hidden, muted element in which the library plays a session's received media. */
  private audioFor(session: SipSession): HTMLAudioElement {
    let element = this.audio.get(session);
    if (!element) {
      element = document.createElement('audio');
      element.autoplay = true;
      element.muted = true;
      this.audio.set(session, element);
    }
    return element;
  }

  /** Plays a session's far end through the call audio output, or through its own element when that fails. */
  private hear(session: SipSession): void {
    const stream = session.remoteStream();
    if (!stream) return;
    try {
      this.output.play(session.id, stream);
    } catch (failure) {
      logger.warn('call audio output failed; playing on the default device', failure);
      const element = this.audio.get(session);
      if (element) element.muted = false;
    }
  }

  /** Provisional responses of an outgoing call; early media and the ringback decision hook in here. */
  private progress(response: ProvisionalResponse): void {
    void response;
  }

  private stopEarlyMediaCheck(): void {
    clearInterval(this.earlyMediaTimer);
    this.earlyMediaTimer = undefined;
  }

  /** The user's own mute wish for a session (kept apart while a consult silences it). */
  private userMuted(agent: SipAgent, session: SipSession): boolean {
    return session === this.silenced ? this.silencedUserMute : agent.isMuted(session);
  }

  /** Whether an incoming session is the expected pulled call (consumes the expectation). */
  private isPulled(session: SipSession): boolean {
    void session;
    return false;
  }

  private onNewSession(agent: SipAgent, session: SipSession): void {
    let kind: SessionKind | undefined;
    if (session.incoming) kind = this.isBusy() || this.updating ? undefined : 'call';
    else kind = this.expecting;
    if (!kind) {
      // An outgoing session the engine did not ask for comes from the library alone; drop it like a refused call.
      if (session.incoming) agent.refuse(session);
      else agent.dispose(session);
      return;
    }
    if (session.incoming && this.isPulled(session)) this.autoAnswer = session;
    this.calls.set(session, {
      number: session.remoteUser,
      ...(session.remoteName && { name: session.remoteName }),
      direction: session.incoming ? 'in' : 'out',
      startedAt: Date.now(),
      elsewhere: false,
    });
    const peer = session.remoteName || session.remoteUser;
    if (kind === 'consult') {
      this.consultSession = session;
      this.set({ consult: { peer, answered: false }, muted: false });
    } else {
      this.session = session;
      this.set({ ...idleCallState, call: 'dialing', peer: peer || undefined });
    }
  }

  private onIncomingRinging(session: SipSession): void {
    if (session !== this.session) return;
    this.set({ call: 'ringing' });
    if (session === this.autoAnswer) void this.answer();
  }

  private onEstablished(session: SipSession): void {
    const record = this.calls.get(session);
    if (!record) return;
    record.answeredAt = Date.now();
    if (record.direction === 'out') this.stopEarlyMediaCheck();
    this.hear(session);
    if (session === this.session) this.set({ ringback: false, call: 'active' });
    else if (session === this.consultSession && this.state.consult) {
      this.set({ ringback: false, consult: { ...this.state.consult, answered: true } });
    } else this.set({ ringback: false });
  }

  private onEnded(agent: SipAgent, session: SipSession): void {
    const record = this.calls.get(session);
    if (!record) return;
    this.calls.delete(session);
    this.audio.delete(session);
    this.output.stop(session.id);
    this.holdWaiters.get(session)?.(false);
    this.confirmedHold.delete(session);
    this.holdInFlight.delete(session);
    if (this.silenced === session) this.silenced = undefined;
    if (this.autoAnswer === session) this.autoAnswer = undefined;
    this.handOver({ ...record, endedAt: Date.now() });
    if (record.direction === 'out' && record.answeredAt === undefined) this.stopEarlyMediaCheck();

    if (session === this.consultSession) {
      this.consultSession = undefined;
      const main = this.session;
      this.set({ consult: undefined, ringback: false, muted: main ? this.userMuted(agent, main) : false });
    } else if (this.consultSession) {
      // The main call ended during a consult: the consult leg takes its place.
      const consult = this.state.consult;
      this.session = this.consultSession;
      this.consultSession = undefined;
      this.set({
        ...idleCallState,
        call: consult?.answered ? 'active' : 'dialing',
        peer: consult?.peer || undefined,
        muted: this.state.muted,
      });
    } else {
      this.session = undefined;
      this.set(idleCallState);
    }
  }

  private onHoldOutcome(session: SipSession, held: boolean): void {
    this.confirmedHold.set(session, held);
    this.holdInFlight.delete(session);
    this.holdWaiters.get(session)?.(held);
    if (session === this.session) this.set({ held });
  }

  private onCancelled(session: SipSession, reason: string | undefined): void {
    const record = this.calls.get(session);
    if (record) record.elsewhere = isCompletedElsewhere(reason);
  }
}
