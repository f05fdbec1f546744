// Starts the real, built shell for end-to-end tests, with a home of its own and the DevTools port open.
import { execFile } from 'node:child_process';
import { mkdtemp, mkdir, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import { CdpSession, waitForPage } from './cdp.mjs';
import { freePort } from './net.mjs';
import { shellBinary } from './paths.mjs';

export { artifactsDir, repoRoot, shellBinary } from './paths.mjs';
import { signalProcess, startProcess, stopProcessGroup, waitForExit } from './processes.mjs';
import { setUpMs } from './set-up.mjs';

// A fake microphone, and host candidates on loopback (the tests run with only `lo`). No prompt-accepting switch:
// the shell's own permission gate answers every microphone request, as it does for users.
export const testEngineFlags = ['--use-fake-device-for-media-stream', '--allow-loopback-in-peer-connection'];

/** A fresh HOME with XDG folders, as a new user of the program would have. `remove()` deletes it. */
export async function makeUserHome() {
  const home = await mkdtemp(path.join(tmpdir(), 'vestralun-e2e-home-'));
  const dirs = {
    HOME: home,
    XDG_DATA_HOME: path.join(home, '.local/share'),
    XDG_CONFIG_HOME: path.join(home, '.config'),
    XDG_CACHE_HOME: path.join(home, '.cache'),
    XDG_RUNTIME_DIR: path.join(home, 'runtime'),
  };
  for (const dir of Object.values(dirs)) await mkdir(dir, { recursive: true, mode: 0o700 });
  return { dirs, remove: () => rm(home, { recursive: true, force: true }) };
}

/**
 * Makes the engine trust a CA (the test bed's throw-away one) through the user's NSS database, as it would a real
 * one.
 * @param {{ dirs: { HOME: string } }} home
 * @param {string} caPath
 */
export async function trustCa(home, caPath) {
  const run = promisify(execFile);
  const nssdb = path.join(home.dirs.HOME, '.pki/nssdb');
  await mkdir(nssdb, { recursive: true });
  await run('certutil', ['-N', '-d', `sql:${nssdb}`, '--empty-password']);
  await run('certutil', ['-A', '-d', `sql:${nssdb}`, '-n', 'test-ca', '-t', 'C,,', '-i', caPath]);
}

/**
 * Fills in the PBX's sign-in form in the shell's sign-in window and sends it.
 * @param {number} port the shell's DevTools port
 * @param {{ login: string, password: string }} user
 */
export async function submitSignInForm(port, user, timeoutMs = setUpMs) {
  const target = await waitForPage(port, (url) => url.includes('/signin'), timeoutMs);
  const form = await CdpSession.connect(target.webSocketDebuggerUrl);
  try {
    await form.waitFor(`document.querySelector('input[name=password]') !== null`);
    await form.evaluate(`document.querySelector('input[name=login]').value = ${JSON.stringify(user.login)};
      document.querySelector('input[name=password]').value = ${JSON.stringify(user.password)};
      document.querySelector('form').submit(); true`);
  } finally {
    form.close();
  }
}

/**
 * Starts the shell on a display. Returns the started process (`output`, `exited`), its DevTools `port`,
 * `openPage(match)` for a CDP session on one of its pages, and `stop()` that ends it and its helpers. `binary` is
 * another build of the program to start (the updater's test fixture).
 */
export async function launchShell({ displayEnv, home, engineFlags = testEngineFlags, env = {}, binary = shellBinary }) {
  const port = await freePort();
  const started = startProcess(binary, [], {
    name: 'shell',
    cwd: home.dirs.HOME,
    env: {
      ...displayEnv,
      ...home.dirs,
      // The program picks X11 itself, also in a Wayland session.
      WAYLAND_DISPLAY: 'wayland-0',
      XDG_SESSION_TYPE: 'wayland',
      // CI runs as root, where the engine's sandbox cannot start; tests only.
      QTWEBENGINE_DISABLE_SANDBOX: '1',
      QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}`,
      QTWEBENGINE_CHROMIUM_FLAGS: engineFlags.join(' '),
      ...env,
    },
  });
  const sessions = [];
  return {
    process: started,
    port,
    async openPage(match = (url) => url.startsWith('app://localhost/'), timeoutMs = setUpMs) {
      const page = await Promise.race([
        waitForPage(port, match, timeoutMs),
        started.exited.then(({ code, signal }) => {
          throw new Error(`shell ended (code ${code}, signal ${signal}) before its page appeared:\n${started.output}`);
        }),
      ]);
      const session = await CdpSession.connect(page.webSocketDebuggerUrl);
      sessions.push(session);
      return session;
    },
    /**
     * Ends the program as a session end does: SIGTERM to it alone, and its own way out (where its web profile writes
     * the cookies and storage it holds to disk), waited for up to `graceMs`; then whatever of its group is left. A
     * program given only a few seconds on a busy machine was killed before its profile was written, and the next
     * start met a sign-in page instead of the session of the last.
     */
    async stop(graceMs = setUpMs) {
      for (const session of sessions) session.close();
      signalProcess(started, 'SIGTERM');
      await waitForExit(started, graceMs);
      await stopProcessGroup(started);
    },
  };
}
