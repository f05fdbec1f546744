// The page's connection to the desktop shell: where it runs, commands and events.
import { type BridgeObject, type EventHandler, ShellChannel, type Unlisten } from './shell-channel';
import { detectShell, detectWindowLabel, type ShellGlobals } from './shell-window';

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

