// A private X display (Xvfb) with a window manager (openbox), for tests of real windows.
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { eventually } from './poll.mjs';
import { startProcess, stopProcessGroup } from './processes.mjs';

const run = promisify(execFile);

/**
 * Starts Xvfb on a free display number and openbox on it. Returns `{ display, env, stop() }`; `env` holds the
 * DISPLAY for programs shown on it.
 */
export async function startDisplay({ size = '1280x800x24', timeoutMs = 15000 } = {}) {
  // -displayfd picks a free display number and writes it to stdout once the server accepts clients.
  const xvfb = startProcess('Xvfb', ['-displayfd', '1', '-screen', '0', size, '-nolisten', 'tcp'], { name: 'Xvfb' });
  await eventually(() => /^\d+\n/.test(xvfb.output) || !xvfb.running, timeoutMs, 'Xvfb did not start');
  const number = /^(\d+)\n/.exec(xvfb.output)?.[1];
  if (!number) throw new Error(`Xvfb did not start: ${xvfb.output}`);
  const display = `:${number}`;
  const env = { ...process.env, DISPLAY: display };

  const openbox = startProcess('openbox', ['--sm-disable'], { env, name: 'openbox' });
  const stop = async () => {
    await stopProcessGroup(openbox);
    await stopProcessGroup(xvfb);
  };
  try {
    await eventually(
      async () => (await run('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'], { env, timeout: 2000 })).stdout.includes('window id'),
      timeoutMs,
      `openbox did not manage ${display}`,
    );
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
