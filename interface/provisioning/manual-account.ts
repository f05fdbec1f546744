// The manual account's connect and disconnect buttons.
import { createLogger } from '../log';
import type { Phone } from '../phone';
import {
  type AccountSettings,
  type ManualAccountProblem,
  manualAccountProblem,
  manualStartOptions,
} from './account-settings';

const logger = createLogger('provisioning');

/**
 * Connects the phone with a typed account, after `onManual` has stopped the automatic sign-in. An account that
 * cannot be started (no extension or password, a server that is not a `wss:` address) starts nothing and is
 * returned, for the form to say so; otherwise the phone is started without waiting, and its state tells the rest.
 */
export function connectManualAccount(
  phone: Pick<Phone, 'start'>,
  settings: AccountSettings,
  password: string,
  onManual: () => void,
): ManualAccountProblem | undefined {
  onManual();
  const problem = manualAccountProblem(settings, password);
  if (problem) return problem;
  phone.start(manualStartOptions(settings, password)).catch((failure: unknown) => {
    // The phone shows the failure in its state (`failed` with the reason), so the connect button comes back.
    logger.warn('manual account not started', failure);
  });
  return undefined;
}

/** Stops the manual account, after `onManual` has stopped the automatic sign-in. */
export function disconnectManualAccount(phone: Pick<Phone, 'stop'>, onManual: () => void): void {
  onManual();
  phone.stop().catch((failure: unknown) => logger.warn('stopping the manual account failed', failure));
}
