// One running shell for a test file: a private display (or a shared one), a fresh user home, the shell started on
// them and its main page open over DevTools. `stop()` ends all of what the session started, in reverse order.
import { mkdir } from 'node:fs/promises';
import path from 'node:path';
import { captureScreen, startDisplay } from './display.mjs';
import { screenshotsDir } from './paths.mjs';
import { setUpMs, startWithRetry } from './set-up.mjs';
import { launchShell, makeUserHome, testEngineFlags } from './shell.mjs';

/**
 * @typedef {Awaited<ReturnType<typeof startDisplay>>} Display
 * @typedef {Awaited<ReturnType<typeof makeUserHome>>} UserHome
 * @typedef {Awaited<ReturnType<typeof launchShell>>} RunningShell
 * @typedef {Awaited<ReturnType<RunningShell['openPage']>>} Page
 */

/**
 * @param {object} [options]
 * @param {Display} [options.screen] a display to use (left running by `stop()`); else one of the session's own
 * @param {string} [options.size] the size of the session's own display, e.g. '1920x1080x24'
 * @param {Record<string, string>} [options.env] more environment for the shell
 * @param {string[]} [options.engineFlags] the engine's switches
 * @param {string} [options.binary] another build of the program to start
 * @param {(context: { screen: Display, home: UserHome }) => Promise<void>} [options.prepare] runs before the start
 */
export async function startShellSession({ screen, size, env = {}, engineFlags = testEngineFlags, binary, prepare } = {}) {
  /** @type {(() => Promise<void>)[]} */
  const cleanUps = [];
  const stop = async () => {
    for (const cleanUp of cleanUps.splice(0).reverse()) await cleanUp();
  };
  try {
    const display = screen ?? (await startDisplay(size ? { size } : {}));
    if (!screen) cleanUps.push(display.stop);
    const home = await makeUserHome();
    cleanUps.push(home.remove);
    await prepare?.({ screen: display, home });

    // A start whose page did not come up is ended and tried once more, on the same home.
    const launchOnce = async () => {
      const shell = await launchShell({ displayEnv: display.env, home, engineFlags, env, binary });
      try {
        const page = await shell.openPage();
        await page.waitFor(`document.readyState === 'complete'`, setUpMs);
        cleanUps.push(shell.stop);
        return { shell, page };
      } catch (error) {
        await shell.stop();
        throw error;
      }
    };
    const launch = () => startWithRetry('the shell with its page', launchOnce);
    const session = {
      screen: display,
      home,
      ...(await launch()),
      /** Starts the shell again on the same home (after the last one ended); `shell` and `page` are the new ones. */
      async relaunch() {
        await session.shell.stop();
        Object.assign(session, await launch());
      },
      /** Saves a picture of the whole screen as test-artifacts/screenshots/<name>.png; returns its path. */
      async screenshot(/** @type {string} */ name) {
        await mkdir(screenshotsDir, { recursive: true });
        const file = path.join(screenshotsDir, `${name}.png`);
        await captureScreen(display.env, file);
        return file;
      },
      stop,
    };
    return session;
  } catch (error) {
    await stop();
    throw error;
  }
}
