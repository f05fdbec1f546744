// The one phone of the main window with its sign-in: what the main view starts when it mounts and stops when it goes.
import { createLogger } from '../log';
import { type CallRecord, Phone } from '../phone';
import { type SignInDeps, SignInSequence, watchdogPeriodMs } from './sign-in';

const logger = createLogger('provisioning');

/** What the main view hands to {@link startPhoneSession}. */
export interface PhoneSessionOptions {
  /**
   * Each ended call, exactly once. Called long after the main view's first render: it must add to the history list
   * as it is then (a state updater), never to a list captured when the session started.
   */
  onCallEnded: (record: CallRecord) => void;
  /** The manual fall-back: the main window shows the settings view. */
  showSettings: () => void;
  /** For tests: the phone, the sign-in's parts and a shorter watchdog. */
  phone?: Phone;
  signInDeps?: Partial<SignInDeps>;
  watchdogPeriodMs?: number;
}

/** The running phone and its sign-in. */
export interface PhoneSession {
  phone: Phone;
  signIn: SignInSequence;
  /** Stops the sign-ins, the `online` and `pagehide` handlers, the watchdog and the phone. */
  stop(): void;
}

/**
 * Creates the phone, starts the first sign-in, signs in again when the browser says the network is back, runs the
 * watchdog that signs in again after a long time without registration, and ends every call when the page goes.
 */
export function startPhoneSession(options: PhoneSessionOptions): PhoneSession {
  const phone = options.phone ?? new Phone();
  phone.onCallEnded = (record) => options.onCallEnded(record);
  const signIn = new SignInSequence(phone, options.showSettings, options.signInDeps);
  signIn.onSignIn();
  const onOnline = () => signIn.onOnline();
  window.addEventListener('online', onOnline);
  // A reload or a navigation must not leave calls up with no one on them.
  const onPageHide = () => phone.endCallsNow();
  window.addEventListener('pagehide', onPageHide);
  const watchdog = setInterval(() => signIn.watchdogTick(), options.watchdogPeriodMs ?? watchdogPeriodMs);
  return {
    phone,
    signIn,
    stop() {
      signIn.close();
      window.removeEventListener('online', onOnline);
      window.removeEventListener('pagehide', onPageHide);
      clearInterval(watchdog);
      phone.stop().catch((failure: unknown) => logger.warn('stopping the phone failed', failure));
    },
  };
}
