// The interface's side of the shell's sign-in window: opening it, bringing it forward, and the flag that says the
// sign-in page is waiting for the user.
import * as bridge from '../bridge';
import { createLogger } from '../log';
import { PbxEndpoints } from './endpoints';

const logger = createLogger('provisioning');

/**
 * The sign-in page's address for a SIP WebSocket address: `wss://host/path` becomes `https://host/path`.
 *
 * Throws for any other scheme: the sign-in page carries the user's password, so it is never loaded over plain
 * `http:` (which is what the same rewrite would make of a `ws:` address).
 */
export function signInPageUrl(wsUrl: string): string {
  if (!/^wss:/i.test(wsUrl)) throw new Error(`the sign-in page needs a wss: address, not ${JSON.stringify(wsUrl)}`);
  return `https${wsUrl.slice(3)}`;
}

/**
 * Signs in on the PBX's sign-in page through the shell's sign-in window; settles once that window is gone (signed
 * in unseen, or after the user signed in or closed it). Fails with the shell's error text, or at once for an address
 * that is not `wss:`. Outside the desktop shell it does nothing.
 */
export async function edgeLogin(wsUrl: string = PbxEndpoints.wsUrl): Promise<void> {
  if (!bridge.insideShell) return;
  const url = signInPageUrl(wsUrl);
  // The window may need the user before any status line has subscribed; its event must not be missed.
  listenToShell();
  await bridge.edgeLogin(url);
}

/** Brings the sign-in window forward (not awaited); outside the desktop shell it does nothing. */
export function showLogin(): void {
  if (!bridge.insideShell) return;
  bridge.showLogin().catch((failure: unknown) => logger.warn('show_login failed', failure));
}

let edgeLoginWaiting = false;
let listening = false;
const waitingListeners = new Set<() => void>();

/** True while the sign-in page waits for the user (as the shell last said); always false outside the shell. */
export function isEdgeLoginWaiting(): boolean {
  return edgeLoginWaiting;
}

/**
 * Calls `listener` after every change the shell reports of {@link isEdgeLoginWaiting}. The first subscription (or
 * sign-in) inside the shell starts listening to its `edge-login-waiting` event, for the life of the page.
 * @returns the function that removes the listener
 */
export function subscribeEdgeLoginWaiting(listener: () => void): () => void {
  waitingListeners.add(listener);
  listenToShell();
  return () => waitingListeners.delete(listener);
}

/** Starts listening to `edge-login-waiting` once, for the life of the page (inside the shell only). */
function listenToShell(): void {
  if (!bridge.insideShell || listening) return;
  listening = true;
  bridge
    .listenEdgeLoginWaiting((waiting) => {
      edgeLoginWaiting = waiting;
      for (const each of [...waitingListeners]) each();
    })
    .catch((failure: unknown) => {
      // A later subscription or sign-in may try again.
      listening = false;
      logger.warn('cannot listen to edge-login-waiting', failure);
    });
}
