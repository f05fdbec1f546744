import { checkServer, sameAccount } from './account';
import { Calls, type SessionKind } from './calls';
import { HoldControl } from './hold-control';
import { CallAudioOutput } from './media/audio-output';
import { type EnergyProbeFactory, streamEnergyProbe } from './media/early-media';
import { closeMicrophone, MicrophoneError, openMicrophone } from './media/microphone';
import { SessionMedia } from './media/session-media';
import { firstNumberOf, pickupTarget, PullExpectation } from './pickup';
import { PresenceWatch } from './presence/presence';
import { Registration } from './registration';
import * as limits from './shared/constants';
import type { DirectoryEntry } from './shared/directory-entry';
import { logger } from './shared/log';
import { notANumber } from './shared/messages';
import { errorText, hostOf, normalizeNumber, sipUri } from './shared/numbers';
import {
  type CallRecord,
  idleCallState,
  initialPhoneState,
  type PhonePatch,
  type PhoneState,
  type RegistrationState,
  type SipAccount,
  type StartOptions,
} from './shared/phone-state';
import type { CallMedia, SipAgent, SipAgentFactory, SipAgentReports, SipSession } from './shared/sip-agent';
import { createSipAgent } from './sip/jssip-agent';
import { type SlotAction, Transfers } from './transfer';

/** What a {@link Phone} is built from; tests replace the SIP library and the audio output. */
export interface PhoneParts {
  createAgent?: SipAgentFactory;
  output?: CallAudioOutput;
  /** Measures a call's received audio for the early-media decision. */
  energyProbe?: EnergyProbeFactory;
  /** Opens the microphone of a call; fails with a {@link MicrophoneError}. */
  openMicrophone?: (constraints: MediaStreamConstraints) => Promise<MediaStream>;
  /** Runs work once the state published before it has been drawn. */
  afterPaint?: (run: () => void) => void;
}

/** The longest wait for a frame: a hidden window draws none, and its work must not wait for one. */
const paintWaitMs = 100;

/** Runs `run` once, in a task after the next frame (or after {@link paintWaitMs} when no frame comes). */
function afterNextPaint(run: () => void): void {
  let done = false;
  const once = () => {
    if (done) return;
    done = true;
    clearTimeout(fallback);
    run();
  };
  const fallback = setTimeout(once, paintWaitMs);
  if (typeof requestAnimationFrame === 'function') requestAnimationFrame(() => setTimeout(once, 0));
}

/**
 * The phone engine: one account's SIP session manager, the calls and the call audio, published as one
 * {@link PhoneState} record. Made once by the main view and stopped when it unmounts.
 *
 * It keeps the record, the order of start and stop, and the one slot in which a call, answer or consult is prepared,
 * and wires the collaborators that do the rest: the {@link Registration}, the {@link Calls} and their records,
 * {@link HoldControl} (hold and mute), {@link Transfers} (transfer and consult), the {@link SessionMedia} and the
 * {@link PresenceWatch}.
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
  private pending = false;
  private dropCount = 0;
  private updating = false;
  private readonly pull = new PullExpectation();
  private readonly registration = new Registration({
    isLive: (agent) => this.isLive(agent),
    registration: () => this.state.registration,
    set: (patch) => this.set(patch),
  });
  private readonly output: CallAudioOutput;
  private readonly media: SessionMedia;
  private readonly hold = new HoldControl({
    state: () => this.state,
    set: (patch) => this.set(patch),
    isLive: (agent) => this.isLive(agent),
    main: () => this.calls.main,
    talking: () => this.calls.talking(),
    hasConsult: () => this.calls.consult !== undefined,
  });
  private readonly calls: Calls;
  private readonly transfers: Transfers;
  private domain = '';
  private state: PhoneState = initialPhoneState;
  private readonly listeners = new Set<() => void>();
  private contacts: DirectoryEntry[] = [];
  private readonly presenceWatch = new PresenceWatch({
    contacts: () => this.contacts,
    publish: (presence, pickable) => this.set({ presence, pickable }),
  });
  private readonly createAgent: SipAgentFactory;
  private readonly afterPaint: (run: () => void) => void;

  /** Makes the engine; nothing runs and nothing is sent until {@link Phone.start}. */
  constructor(parts: PhoneParts = {}) {
    this.createAgent = parts.createAgent ?? createSipAgent;
    this.afterPaint = parts.afterPaint ?? afterNextPaint;
    this.output = parts.output ?? new CallAudioOutput();
    const media = {
      output: this.output,
      energyProbe: parts.energyProbe ?? streamEnergyProbe,
      openMicrophone: parts.openMicrophone ?? openMicrophone,
    };
    this.media = new SessionMedia(media, {
      talking: () => this.calls.talking(),
      unanswered: (session) => this.calls.isUnanswered(session),
      ringback: () => this.state.ringback,
      setRingback: (ringback) => this.set({ ringback }),
    });
    const engine = { state: () => this.state, set: (patch: PhonePatch) => this.set(patch) };
    this.calls = new Calls(
      {
        ...engine,
        refusesIncoming: () => this.isBusy() || this.updating,
        answer: () => void this.answer(),
        handOver: (record) => this.handOver(record),
      },
      { media: this.media, hold: this.hold, pull: this.pull },
    );
    this.transfers = new Transfers({
      ...engine,
      calls: this.calls,
      hold: this.hold,
      isLive: (agent) => this.isLive(agent),
      inCall: (step) => this.inCall(step),
      reserve: (action) => this.reserve(action),
      prepareMedia: () => this.media.prepare(),
      dial: (agent, number, kind, media) => this.dial(agent, number, kind, media),
      addressOf: (number) => this.addressOf(number),
    });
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
    return this.calls.main !== undefined || this.pending;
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
      // A step of an account stopped meanwhile must not show its failure under the next one.
      if (this.isLive(agent)) this.set({ error: errorText(failure) });
    }
  }

  /** Runs a step on the main call as it is now; with no main call nothing happens. */
  private inCall(step: (agent: SipAgent, session: SipSession) => Promise<void> | void): Promise<void> {
    return this.run((agent) => {
      const session = this.calls.main;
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
    this.calls.forgetAll();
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
      newSession: whileLive((agent, session: SipSession) => this.calls.added(agent, session)),
      incomingRinging: whileLive((_agent, session: SipSession) => this.calls.ringing(session)),
      established: whileLive((_agent, session: SipSession) => this.calls.established(session)),
      ended: whileLive((agent, session: SipSession, failure?: string, refusal?: number) =>
        this.calls.ended(agent, session, failure, refusal),
      ),
      holdOutcome: whileLive((agent, session: SipSession, held: boolean) => this.hold.outcome(agent, session, held)),
      cancelled: whileLive((_agent, session: SipSession, reason: string | undefined) =>
        this.calls.cancelled(session, reason),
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
    this.media.useIceServers(options.iceServers);
    const contacts = options.contacts ?? [];
    const contactsChanged = JSON.stringify(contacts) !== JSON.stringify(this.contacts);
    this.contacts = contacts;

    if (running && same) {
      if (contactsChanged && this.state.registration === 'registered') this.watchContacts(running);
      await this.registration.connect(running);
      return true;
    }

    await this.doStop();
    this.domain = options.domain || hostOf(options.wsUrl);
    this.account = account;
    this.media.clearIceServers();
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
        mediaOptions: this.media.options,
        remoteAudio: (session) => this.media.elementFor(session),
        registerGuard: () => this.registration.guard(made),
        registerRejected: (response) => this.registration.rejected(made, response),
        reports: this.delegateFor(() => made),
      });
    } catch (failure) {
      // Without this the account would show "connecting" until the next start.
      this.set({ registration: 'failed', error: errorText(failure) });
      throw failure;
    }
    this.manager = made;
    await this.registration.connect(made);
    return true;
  }

  private async doStop(): Promise<void> {
    const old = this.manager;
    this.manager = undefined;
    this.account = undefined;
    this.registration.cancelRetry();
    this.forgetCalls();
    this.dropSubscribers();
    this.media.clearIceServers();
    if (!old) return;
    if (this.state.registration === 'registered') {
      await old.unregister().catch((failure: unknown) => logger.warn('unregister failed', failure));
    }
    await old.disconnect().catch((failure: unknown) => logger.warn('disconnect failed', failure));
    this.reset();
  }

  private onRegistered(agent: SipAgent): void {
    this.registration.registered();
    // The wave of subscriptions keeps the page busy: the registered view is drawn first.
    this.afterPaint(() => {
      if (this.isLive(agent) && this.state.registration === 'registered') this.watchContacts(agent);
    });
  }

  private onConnectionLost(error: Error | undefined): void {
    this.forgetCalls();
    this.presenceWatch.forgetStates();
    this.set({
      ...idleCallState,
      registration: error ? 'connecting' : 'offline',
      presence: {},
      pickable: {},
      error: error ? error.message : undefined,
    });
  }

  // Presence

  /** Replaces the dialog subscriptions by one per number of the current contacts. */
  private watchContacts(agent: SipAgent): void {
    this.presenceWatch.watch(agent, this.domain, () => this.isLive(agent));
  }

  /** Ends every dialog subscription and forgets every number's line state. */
  private dropSubscribers(): void {
    this.presenceWatch.drop();
  }

  // Calls

  /** Chooses the microphone for the next call or answer ("" = default); a call in progress keeps its own. */
  setMicrophone(deviceId: string): void {
    this.media.setMicrophone(deviceId);
  }

  /** Chooses the output device of call audio ("" = default). */
  setSpeaker(deviceId: string): void {
    this.output.setSink(deviceId);
  }

  /** Sets the call volume in percent (0–300); anything but a finite number counts as 100. */
  setCallVolume(percent: number): void {
    this.output.setVolume(percent);
  }

  /**
   * Places a call to a number (only its digits, `*`, `#` and a leading `+` are used). Does nothing while a call
   * exists, another call or answer is being prepared, an update installs or no account runs.
   */
  call(number: string): Promise<void> {
    if (this.calls.main) return Promise.resolve();
    return this.reserve(async (agent, alive) => {
      const media = await this.media.prepare();
      if (!this.calls.main && alive()) await this.dial(agent, number, 'call', media);
      else closeMicrophone(media.microphone);
    });
  }

  /** Answers the ringing main call. */
  async answer(): Promise<void> {
    const session = this.calls.main;
    if (!session || this.state.call !== 'ringing' || this.state.answering) return;
    this.set({ answering: true });
    await this.reserve(async (agent, alive) => {
      let media: CallMedia;
      try {
        media = await this.media.prepare();
      } catch (failure) {
        // A call cannot be answered without a microphone: the caller hears so (480) rather than ringing on.
        if (failure instanceof MicrophoneError && this.calls.main === session && alive()) {
          await agent.decline(session);
        }
        throw failure;
      }
      if (this.calls.main === session && alive()) await agent.answer(session, media);
      else closeMicrophone(media.microphone);
    });
    if (this.calls.main === session && this.state.call === 'ringing') this.set({ answering: false });
  }

  /**
   * Declines the ringing main call (480) or ends it (CANCEL before an answer, BYE after). During a consult it ends
   * only the consult leg and resumes the main call.
   */
  hangup(): Promise<void> {
    if (this.calls.consult) return this.cancelConsult();
    return this.inCall((agent, session) =>
      this.state.call === 'ringing' ? agent.decline(session) : agent.hangup(session),
    );
  }

  /**
   * The page is going away (a reload, a navigation) and takes the calls with it: each is ended at once, while the
   * connection can still carry it (BYE once answered, CANCEL while ringing out, 480 to one ringing here), and handed
   * over as a hang-up would be, so neither the far end nor the history is left with a call no one is on.
   */
  endCallsNow(): void {
    const agent = this.manager;
    if (!agent) return;
    const notEnded = (failure: unknown) => logger.warn('a call was not ended as the page went', failure);
    for (const session of this.calls.sessions()) {
      try {
        agent.hangup(session).catch(notEnded);
      } catch (failure) {
        notEnded(failure);
      }
    }
    // Whatever the library has not reported ended yet (a call whose INVITE has not left) is handed over here.
    this.forgetCalls();
    this.set(idleCallState);
  }

  // Hold, mute and DTMF

  /**
   * Holds the main call, or resumes it when the far end confirmed its hold. Counts only once the far end confirms
   * within 10 s; otherwise `problem` becomes `hold-failed`. Does nothing during a consult.
   */
  toggleHold(): Promise<void> {
    return this.inCall(async (agent, session) => {
      if (!this.calls.consult) await this.hold.toggle(agent, session);
    });
  }

  /** Mutes or unmutes the microphone on the talking call (local only, nothing is signalled). */
  toggleMute(): void {
    const agent = this.manager;
    const talking = this.calls.talking();
    if (!agent || !talking || this.state.call !== 'active') return;
    this.hold.toggleMute(agent, talking);
  }

  /** Sends one DTMF key to the talking call as SIP INFO; a key or call the library refuses becomes `error`. */
  sendDtmf(key: string): Promise<void> {
    return this.run(async (agent) => {
      const talking = this.calls.talking();
      if (talking) await agent.sendDtmf(talking, key);
    });
  }

  // Transfer, consult, pickup and pulled calls

  /** Blind transfer of the main call to a number (REFER); the far end ends the call once it has moved. */
  transfer(number: string): Promise<void> {
    return this.transfers.transfer(number);
  }

  /**
   * Holds and silences the active main call and places a consult leg to a number. Does nothing unless a main call is
   * active and no consult leg exists, or while another call, answer or consult is being prepared.
   */
  consult(number: string): Promise<void> {
    return this.transfers.consult(number);
  }

  /** Attended transfer: refers the held main call to the answered consult leg (REFER with Replaces). */
  completeTransfer(): Promise<void> {
    return this.transfers.complete();
  }

  /** Ends the consult leg and resumes the main call, ending its silence. */
  cancelConsult(): Promise<void> {
    return this.transfers.cancelConsult();
  }

  /**
   * Directed pickup of the call ringing at a colleague's number (the first of their numbers to which a call rings; a
   * call the colleague places is not one to take).
   */
  pickup(entry: DirectoryEntry): Promise<void> {
    const number = firstNumberOf(entry, (candidate) => this.presenceWatch.isRinging(candidate));
    return number === undefined ? Promise.resolve() : this.call(pickupTarget(number));
  }

  /**
   * Expects the queued call with this id for the next 20 s: it is answered by itself when it arrives. None stops
   * expecting (the pull failed).
   */
  expectPull(id: string | undefined): void {
    this.pull.expect(id);
  }

  /**
   * Starts an outgoing session of the given kind with its media; only here does the engine make sessions. The agent
   * takes the microphone over; it is closed here only when the number is no number.
   */
  private async dial(agent: SipAgent, number: string, kind: SessionKind, media: CallMedia): Promise<void> {
    let target: string;
    try {
      target = this.addressOf(number);
    } catch (failure) {
      closeMicrophone(media.microphone);
      throw failure;
    }
    this.media.beginOutgoing();
    this.calls.expecting = kind;
    let sent: Promise<void>;
    try {
      sent = agent.call(target, media, (response) => this.media.progress(response));
    } finally {
      this.calls.expecting = undefined;
    }
    await sent;
  }

  /** The SIP address of a number: only its dialable characters reach the request. */
  private addressOf(number: string): string {
    const user = normalizeNumber(number);
    if (user === '' || user === '+') throw new Error(notANumber(number));
    return sipUri(user, this.domain);
  }
}
