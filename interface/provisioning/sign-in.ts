// The sign-in sequence: sign in on the PBX's page, load the configuration with the session it leaves, start the
// phone with the account it gives; the fall-backs when the configuration cannot be loaded, and the watchdog.
import { createLogger } from '../log';
import type { IceServerProvider, Phone } from '../phone';
import type { ConfigDocument } from './config-document';
import { edgeLogin } from './edge-login';
import { fetchConfig } from './fetch-config';
import { iceServerProvider } from './media-path';

const logger = createLogger('provisioning');

/**
 * Where provisioning stands.
 *
 * ```
 * signing-in ──edge login ended──▶ loading ──document loaded────────────▶ auto
 *                                     ├──── failed, a document held ───▶ auto
 * a quiet sign-in moves the stage only when it loads a document (to auto)
 * any stage ──a sign-in that is not quiet begins──▶ signing-in
 * a quiet sign-in moves the stage only when it loads a document (to auto)
 * ```
 */
export type SignInStage = 'signing-in' | 'loading' | 'auto' | 'manual';

/** Pause between attempts to start a busy phone. */
export const signInRetryMs = 2000;
/** Period of the watchdog. */
export const watchdogPeriodMs = 30000;
/** Time without registration after which the watchdog signs in again. */
export const watchdogThresholdMs = 120000;

/** What the views render of provisioning. */
export interface SignInState {
  stage: SignInStage;
  /** The document with which the latest current sign-in started the phone; absent after the manual fall-back. */
  account?: ConfigDocument;
}

/** The parts of the {@link Phone} that the sign-in uses. */
export type SignInPhone = Pick<Phone, 'isBusy' | 'start' | 'getState'>;

/** What the sign-in needs from outside; the defaults are the real ones. */
export interface SignInDeps {
  edgeLogin: () => Promise<void>;
  fetchConfig: () => Promise<ConfigDocument>;
  iceServerProvider: (document: ConfigDocument) => IceServerProvider;
  sleep: (ms: number) => Promise<void>;
  now: () => number;
  /** Time without registration after which the watchdog signs in again. */
  watchdogThresholdMs: number;
}

const realDeps: SignInDeps = {
  edgeLogin: () => edgeLogin(),
  fetchConfig,
  iceServerProvider: (document) => iceServerProvider(document),
  sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
  now: () => Date.now(),
  watchdogThresholdMs,
};

/**
 * The sign-in sequence of one phone and its state. Only the latest sign-in acts: each one takes a new generation and
 * gives up at its next step once a newer one (or a manual connect) has begun, or once the sequence is closed.
 */
export class SignInSequence {
  private state: SignInState = { stage: 'signing-in' };
  private readonly listeners = new Set<() => void>();
  private readonly deps: SignInDeps;
  private generation = 0;
  private inFlight = 0;
  private manualOverride = false;
  private unregisteredSince: number | undefined;
  private closed = false;

  /**
   * @param phone - the phone to start with each loaded document
   * @param showSettings - called by the manual fall-back, which opens the settings view
   */
  constructor(
    private readonly phone: SignInPhone,
    private readonly showSettings: () => void,
    deps: Partial<SignInDeps> = {},
  ) {
    this.deps = { ...realDeps, ...deps };
  }

  /** The current stage and account; a new record after every change. */
  getState(): SignInState {
    return this.state;
  }

  /** Calls `listener` after every change of {@link getState}; returns the function that removes it. */
  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  /** Number of sign-ins that passed their busy test and have not ended yet. */
  signInsInFlight(): number {
    return this.inFlight;
  }

  private set(patch: Partial<SignInState>): void {
    const next = { ...this.state, ...patch };
    if (next.stage === this.state.stage && next.account === this.state.account) return;
    if ('account' in patch && patch.account === undefined) delete next.account;
    this.state = next;
    for (const listener of [...this.listeners]) listener();
  }

  /**
   * Signs in and starts the phone with the loaded document. Does nothing while the phone is busy. A quiet sign-in
   * changes the stage only when it loads a document. Fails only when the phone cannot be started with the document's
   * account (the phone's own state then shows why).
   */
  async signIn(quiet = false): Promise<void> {
    if (this.closed || this.phone.isBusy()) return;
    const generation = ++this.generation;
    const current = () => !this.closed && this.generation === generation;
    this.inFlight++;
    try {
      await this.run(current, quiet);
    } finally {
      this.inFlight--;
    }
  }

  private async run(current: () => boolean, quiet: boolean): Promise<void> {
    if (!quiet) this.set({ stage: 'signing-in' });
    await this.deps.edgeLogin().catch((failure: unknown) => logger.warn('sign-in window failed', failure));
    if (!current()) return;
    if (!quiet) this.set({ stage: 'loading' });
    let document: ConfigDocument;
    try {
      document = await this.deps.fetchConfig();
    } catch (failure) {
      logger.warn('configuration not loaded', failure);
      if (!current() || quiet) return;
      if (this.state.account) {
        this.set({ stage: 'auto' });
      } else {
        this.set({ stage: 'manual', account: undefined });
        this.showSettings();
      }
      return;
    }
    if (!current()) return;
    this.manualOverride = false;
    this.set({ stage: 'auto' });
    while (current()) {
      if (!this.phone.isBusy()) {
        const started = await this.phone.start({
          wsUrl: document.sip.wsUrl,
          extension: document.sip.extension,
          password: document.sip.password,
          ...(document.user?.displayName && { displayName: document.user.displayName }),
          iceServers: this.deps.iceServerProvider(document),
          // A document without a directory has no colleagues to watch.
          contacts: document.directory ?? [],
        });
        if (started && current()) this.set({ account: document });
        if (started) return;
      }
      await this.deps.sleep(signInRetryMs);
    }
  }

  /** The sign-in-again button: a full sign-in, not awaited. */
  onSignIn(): void {
    this.signIn().catch((failure: unknown) => logger.warn('sign-in failed', failure));
  }

  /** The manual connect and disconnect buttons: a running sign-in gives up, and no automatic one follows. */
  onManual(): void {
    this.manualOverride = true;
    this.generation++;
  }

  /** The network is back: sign in again (quietly while the manual fall-back waits for the user). */
  onOnline(): void {
    const { stage } = this.state;
    if (stage === 'auto') this.onSignIn();
    else if (stage === 'manual' && !this.manualOverride) this.signInQuietly();
  }

  /** One watchdog tick: signs in again, quietly, once the phone has been unregistered for the threshold. */
  watchdogTick(): void {
    const { stage } = this.state;
    const eligible = stage === 'auto' || (stage === 'manual' && !this.manualOverride);
    if (!eligible || this.phone.getState().registration === 'registered') {
      this.unregisteredSince = undefined;
      return;
    }
    const now = this.deps.now();
    this.unregisteredSince ??= now;
    if (this.inFlight === 0 && now - this.unregisteredSince >= this.deps.watchdogThresholdMs) {
      this.unregisteredSince = undefined;
      this.signInQuietly();
    }
  }

  private signInQuietly(): void {
    this.signIn(true).catch((failure: unknown) => logger.warn('quiet sign-in failed', failure));
  }

  /** Every running sign-in gives up at its next step and no new one begins. */
  close(): void {
    this.closed = true;
  }
}
