import * as limits from './shared/constants';
import { logger } from './shared/log';
import { errorText } from './shared/numbers';
import type { PhonePatch, RegistrationState } from './shared/phone-state';
import type { SipAgent, SipResponse } from './shared/sip-agent';

/** Retry-After as milliseconds: a plain number of seconds, blanks and fractions allowed; anything else is 0. */
export function retryAfterMs(value: string | undefined): number {
  if (value === undefined || !/^\s*(\d+(\.\d*)?|\.\d+)\s*$/.test(value)) return 0;
  return Number(value) * 1000;
}

/** What the registration reads and changes of the engine. */
export interface RegistrationHost {
  /** The agent is still the engine's current one. */
  isLive(agent: SipAgent): boolean;
  registration(): RegistrationState;
  set(patch: PhonePatch): void;
}

/**
 * The registration of the running account and its back-off: a REGISTER the registrar refuses (401, 403, 404) stops
 * registering until the next start; any other failure is retried after a doubling wait (from 5 s up to 2 min, a
 * server's Retry-After honoured up to that cap), and no REGISTER but the library's refreshes goes out before then.
 */
export class Registration {
  private retryMs = limits.registerRetryInitialMs;
  private retryTimer?: ReturnType<typeof setTimeout>;
  private refused = false;
  private notBefore = 0;

  constructor(private readonly host: RegistrationHost) {}

  /** Connects the agent when needed and registers it unless it is registered; a failure shows as `failed`. */
  async connect(agent: SipAgent): Promise<void> {
    this.refused = false;
    this.notBefore = 0;
    try {
      if (!agent.isConnected()) await agent.connect();
      if (this.host.isLive(agent) && this.host.registration() !== 'registered') await agent.register();
    } catch (failure) {
      if (this.host.isLive(agent)) this.host.set({ registration: 'failed', error: errorText(failure) });
    }
  }

  /** Asked by the library before each REGISTER but refreshes: true skips it. */
  guard(agent: SipAgent | undefined): boolean {
    return agent === undefined || !this.host.isLive(agent) || this.refused || Date.now() < this.notBefore;
  }

  /** The registrar took the REGISTER: the back-off starts over. */
  registered(): void {
    this.retryMs = limits.registerRetryInitialMs;
    this.cancelRetry();
    this.host.set({ registration: 'registered', error: undefined, problem: undefined });
  }

  /** A REGISTER failed: refused for good, or retried after the back-off. */
  rejected(agent: SipAgent | undefined, response: SipResponse): void {
    if (!agent || !this.host.isLive(agent)) return;
    this.cancelRetry();
    if (limits.refusalStatuses.includes(response.status)) {
      this.refused = true;
      this.host.set({ registration: 'failed', problem: 'registration-refused' });
      return;
    }
    this.host.set({ registration: 'connecting' });
    // A server's Retry-After is honoured up to the back-off cap, so a huge value cannot silence the phone.
    const wanted = Math.max(retryAfterMs(response.header('Retry-After')), this.retryMs);
    const delay = Math.min(wanted, limits.registerRetryMaxMs);
    this.retryMs = Math.min(this.retryMs * 2, limits.registerRetryMaxMs);
    this.notBefore = Date.now() + delay;
    this.retryTimer = setTimeout(() => {
      this.retryTimer = undefined;
      if (!this.host.isLive(agent)) return;
      const registration = this.host.registration();
      if (registration === 'registered' || registration === 'failed') return;
      this.notBefore = 0;
      agent.register().catch((failure: unknown) => logger.warn('register retry failed', failure));
    }, delay);
  }

  /** The account stops: no retry is left waiting. */
  cancelRetry(): void {
    clearTimeout(this.retryTimer);
    this.retryTimer = undefined;
  }
}
