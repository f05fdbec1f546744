// The one typed channel between the interface and the desktop shell.
import { type BridgeObject, type EventHandler, ShellChannel, type Unlisten } from './shell-channel';
import { detectShell, detectWindowLabel, type ShellGlobals } from './shell-window';

export type { EventHandler, Unlisten } from './shell-channel';

const scope = globalThis as ShellGlobals;

/**
 * True when the page runs inside the desktop shell (the shell's channel transport exists). Outside it every
 * shell command is skipped by its caller; {@link invoke} would reject.
 * @public
 */
export const insideShell: boolean = detectShell(scope);

/**
 * The label of the window showing this page, known before the first render: `main` or `incoming` inside the
 * shell, always `main` outside it.
 * @public
 */
export const windowLabel: string = detectWindowLabel(scope);

/**
 * Size of a window's content area in physical pixels.
 * @public
 */
export interface PhysicalSize {
  width: number;
  height: number;
}

function connectToShell(ready: (bridge: BridgeObject) => void): void {
  if (!insideShell) throw new Error('not running inside the desktop shell');
  const { QWebChannel } = scope;
  if (typeof QWebChannel !== 'function') throw new Error('the shell provided no QWebChannel');
  new QWebChannel(scope.qt?.webChannelTransport, (channel) => ready(channel.objects.bridge as BridgeObject));
}

let channel: ShellChannel | undefined;

function shellChannel(): ShellChannel {
  channel ??= new ShellChannel(connectToShell);
  return channel;
}

/**
 * Runs a shell command and resolves with its JSON result, or rejects with the shell's error text. Each call is
 * answered exactly once; calls made before the channel is open wait for it.
 * @param cmd - a program command (`can_reach`) or a framework command (`window.set_size`)
 * @param args - the command's arguments as a JSON object
 * @public
 */
export function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  return shellChannel().invoke<T>(cmd, args);
}

/**
 * Calls `handler` with the payload of every `event` the shell pushes to this window.
 * @returns a promise of the function that ends the subscription, settled once the shell has agreed to send it
 * @public
 */
export function listen<T = unknown>(event: string, handler: EventHandler<T>): Promise<Unlisten> {
  return shellChannel().listen(event, handler);
}

/**
 * Sends an event to the window with label `target` (to its listeners of `event`).
 * @public
 */
export async function emitTo(target: string, event: string, payload: unknown): Promise<void> {
  await invoke('event.emit_to', { target, event, payload });
}

/**
 * The application's version, e.g. "0.1.10".
 * @public
 */
export async function appVersion(): Promise<string> {
  return checked(await invoke('app.version'), isString, 'app.version');
}

/**
 * The window's content size in physical pixels.
 * @public
 */
export async function innerSize(): Promise<PhysicalSize> {
  return checked(await invoke('window.inner_size'), isSize, 'window.inner_size');
}

/**
 * Physical pixels per logical unit of the window's screen.
 * @public
 */
export async function scaleFactor(): Promise<number> {
  return checked(await invoke('window.scale_factor'), isPositive, 'window.scale_factor');
}

/**
 * Resizes the window's content area to `width` × `height` logical units.
 * @public
 */
export async function setSize(width: number, height: number): Promise<void> {
  await invoke('window.set_size', { width, height });
}

const isString = (value: unknown): value is string => typeof value === 'string';
const isPositive = (value: unknown): value is number => typeof value === 'number' && value > 0;
const isSize = (value: unknown): value is PhysicalSize =>
  typeof value === 'object' &&
  value !== null &&
  typeof (value as PhysicalSize).width === 'number' &&
  typeof (value as PhysicalSize).height === 'number';

function checked<T>(value: unknown, valid: (value: unknown) => value is T, cmd: string): T {
  if (!valid(value)) throw new Error(`${cmd}: unexpected answer ${JSON.stringify(value)}`);
  return value;
}
