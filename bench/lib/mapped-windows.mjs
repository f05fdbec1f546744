// When the window manager first lists a window of the display: the moment a program's window is mapped.
import { startProcess, stopProcessGroup } from '../../tests/e2e/support/processes.mjs';

/**
 * Watches the root window's list of managed windows (xprop -spy) and resolves `firstMapped` with the Date.now() at
 * which the window manager first listed a window. `stop()` ends the watch.
 */
export function watchMappedWindows(displayEnv) {
  const spy = startProcess('xprop', ['-root', '-spy', '_NET_CLIENT_LIST'], { env: displayEnv, name: 'xprop' });
  let resolveMapped;
  const firstMapped = new Promise((resolve) => (resolveMapped = resolve));
  spy.child.stdout.on('data', (chunk) => {
    if (/window id # 0x/.test(String(chunk))) resolveMapped(Date.now());
  });
  return { firstMapped, stop: () => stopProcessGroup(spy, 1000) };
}
