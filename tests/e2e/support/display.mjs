// A private X display (Xvfb) with a window manager (openbox), for tests of real windows.
import { execFile } from 'node:child_process';
import { setTimeout as sleep } from 'node:timers/promises';
import { promisify } from 'node:util';
import { eventually } from './poll.mjs';
import { startProcess, stopProcessGroup } from './processes.mjs';
import { setUpMs, startWithRetry } from './set-up.mjs';

const run = promisify(execFile);

/**
 * Starts Xvfb on a free display number and openbox on it, each waited for up to `timeoutMs`, and the pair once more
 * when either did not come up (`warn` is told). Returns `{ display, env, stop() }`; `env` holds the DISPLAY for
 * programs shown on it.
 * @param {{ size?: string, timeoutMs?: number, warn?: (line: string) => void }} [options]
 */
export function startDisplay({ size = '1280x800x24', timeoutMs = setUpMs, warn } = {}) {
  return startWithRetry('the display', () => startDisplayOnce(size, timeoutMs), warn ? { warn } : {});
}

async function startDisplayOnce(size, timeoutMs) {
  // -displayfd picks a free display number and writes it to stdout once the server accepts clients. Its stderr may
  // say first that a number was taken (by another display starting beside it), so only stdout is read.
  const xvfb = startProcess('Xvfb', ['-displayfd', '1', '-screen', '0', size, '-nolisten', 'tcp'], { name: 'Xvfb' });
  try {
    await eventually(() => /^\d+\n/.test(xvfb.stdout) || !xvfb.running, timeoutMs, 'Xvfb did not take clients');
  } catch (error) {
    await stopProcessGroup(xvfb);
    throw error;
  }
  const number = /^(\d+)\n/.exec(xvfb.stdout)?.[1];
  if (!number) {
    await stopProcessGroup(xvfb);
    throw new Error(`Xvfb did not start: ${xvfb.output}`);
  }
  const display = `:${number}`;
  const env = { ...process.env, DISPLAY: display };

  const openbox = startProcess('openbox', ['--sm-disable'], { env, name: 'openbox' });
  const stop = async () => {
    await stopProcessGroup(openbox);
    await stopProcessGroup(xvfb);
  };
  const managed = () =>
    run('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'], { env, timeout: 5000 }).then(
      ({ stdout }) => stdout.includes('window id'),
      () => false,
    );
  try {
    const deadline = Date.now() + timeoutMs;
    while (!(await managed())) {
      // An openbox that ended has failed: no need to wait out the bound.
      if (!openbox.running) throw new Error(`openbox ended on ${display}: ${openbox.output.trim()}`);
      if (Date.now() >= deadline) throw new Error(`openbox did not manage ${display} within ${timeoutMs} ms`);
      await sleep(100);
    }
  } catch (error) {
    await stop();
    throw error;
  }
  return { display, env, stop };
}

/** Saves a picture of the whole screen (window frames included) as PNG. */
export async function captureScreen(displayEnv, file) {
  await run('import', ['-window', 'root', file], { env: displayEnv, timeout: 15000 });
}

/** Runs an X tool (wmctrl, xdotool, ...) on the display and returns its stdout. */
export async function xTool(displayEnv, command, args) {
  return (await run(command, args, { env: displayEnv, timeout: 10000 })).stdout;
}
