// The program's own shell commands and events, each name declared once here with its argument and reply types.
import { checked, isBoolean, isString } from './replies';
import type { EventHandler, Unlisten } from './shell-channel';
import { emitTo, invoke, listen } from './shell';

/**
 * Where the office-network probe connects: the arguments of `can_reach`.
 * @public
 */
export interface CanReachArgs {
  host: string;
  /** TCP port, 0–65535. */
  port: number;
}

/**
 * What a press in the incoming-call window asks of the main window.
 * @public
 */
export type IncomingAction = 'answer' | 'decline';

/** Event names, shared by sender and receiver. */
export const EDGE_LOGIN_WAITING = 'edge-login-waiting';
export const INCOMING_ACTION = 'incoming-action';

/**
 * Whether the office network can be reached: one TCP connection attempt to `target` made by the shell.
 * @public
 */
export async function canReach(target: CanReachArgs): Promise<boolean> {
  return checked(await invoke('can_reach', { host: target.host, port: target.port }), isBoolean, 'can_reach');
}

/**
 * Opens the PBX sign-in page in the shell's hidden sign-in window; settles once that window is gone.
 * @public
 */
export async function edgeLogin(url: string): Promise<void> {
  await invoke('edge_login', { url });
}

/**
 * Brings the sign-in window forward, if there is one.
 * @public
 */
export async function showLogin(): Promise<void> {
  await invoke('show_login');
}

/**
 * Shows the incoming-call window with `caller`, or closes it when `caller` is null.
 * @public
 */
export async function incomingPopup(caller: string | null): Promise<void> {
  await invoke('incoming_popup', { caller });
}

/**
 * The caller text the shell keeps for the incoming-call window; "" until a caller was given.
 * @public
 */
export async function incomingCaller(): Promise<string> {
  return checked(await invoke('incoming_caller'), isString, 'incoming_caller');
}

/**
 * Shows, unminimises and focuses the main window.
 * @public
 */
export async function showMain(): Promise<void> {
  await invoke('show_main');
}

/**
 * Pauses (true) or resumes (false) other programs' media; answered at once, the work runs in the shell.
 * @public
 */
export async function pauseMedia(paused: boolean): Promise<void> {
  await invoke('pause_media', { paused });
}

/**
 * Calls `handler` with every `edge-login-waiting` payload that is a boolean: true while the sign-in page waits for
 * the user, false once the sign-in window is gone.
 * @public
 */
export function listenEdgeLoginWaiting(handler: EventHandler<boolean>): Promise<Unlisten> {
  return listen<unknown>(EDGE_LOGIN_WAITING, (payload) => {
    if (isBoolean(payload)) handler(payload);
  });
}

/**
 * Calls `handler` with every `incoming-action`: `answer`, or `decline` for any other payload, and the label of the
 * window that sent it (the receiver decides whose presses count).
 * @public
 */
export function listenIncomingAction(handler: EventHandler<IncomingAction>): Promise<Unlisten> {
  return listen<unknown>(INCOMING_ACTION, (payload, sender) =>
    handler(payload === 'answer' ? 'answer' : 'decline', sender),
  );
}

/**
 * Sends a press of the incoming-call window to the main window.
 * @public
 */
export async function sendIncomingAction(action: IncomingAction): Promise<void> {
  await emitTo('main', INCOMING_ACTION, action);
}
