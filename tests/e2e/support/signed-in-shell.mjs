// The real shell under Xvfb against the test bed, with a user who has signed in once, so that every later launch
// is an ordinary start of a signed-in user (benchmarks and fault runs). Every wait is bounded.
import { startTestbed } from '../../../testbed/index.mjs';
import { startDisplay } from './display.mjs';
import { setUpMs } from './set-up.mjs';
import { launchShell, makeUserHome, submitSignInForm, testEngineFlags, trustCa } from './shell.mjs';


export const registeredInView = `document.querySelector('.rail .presence-registered') !== null`;

/** Writes `number` into the dialer's number field as typing would. */
export function typeNumber(page, number) {
  return page.evaluate(`(() => {
    const input = document.querySelector('main.dialer input');
    input.value = ${JSON.stringify(number)};
    input.dispatchEvent(new Event('input', { bubbles: true }));
    return true;
  })()`);
}

/**
 * Waits until the window shows the phone registered. When it does not, the error says what the user saw and what
 * the program wrote, so a start that never registers can be told apart from one that was merely slow.
 */
export async function waitRegistered(page, shell, timeoutMs, testbed = undefined) {
  try {
    await page.waitFor(registeredInView, timeoutMs);
  } catch (error) {
    const seen = await page
      .evaluate(`JSON.stringify({ url: location.href, text: document.body.innerText.slice(0, 400) })`, 5000)
      .catch((failure) => `(the page did not answer: ${failure.message})`);
    throw new Error(`${error.message}\nthe window showed: ${seen}\n${startTrail(shell, testbed)}`);
  }
}

/**
 * What a start left behind, for a failure message: the sign-in page's and configuration's requests the test bed saw
 * (whether each carried a cookie and whose session it was, never the cookie itself) and the program's last output.
 */
export function startTrail(shell, testbed) {
  const requests = (service) =>
    JSON.stringify(
      testbed.control.requests(service).map((r) => ({ method: r.method, path: r.path, status: r.status, cookie: Boolean(r.headers.cookie), login: r.login })),
    );
  const seen = testbed ? `sign-in page requests: ${requests('signin')}\nconfiguration requests: ${requests('config')}\n` : '';
  return `${seen}the program wrote (last 4000 characters):\n${shell.process.output.slice(-4000)}`;
}

/** The times (Date.now()) at which the PBX answered a REGISTER with 200, from its record of the wire. */
export function registerAnswers(testbed, since) {
  return testbed
    .sipTrace()
    .filter((m) => m.dir === 'out' && m.time >= since && /^SIP\/2\.0 200/.test(m.text) && /^CSeq:\s*\d+ REGISTER/im.test(m.text))
    .map((m) => m.time);
}

/**
 * Starts a display, the test bed (`testbedOptions`) and a fresh home that trusts the bed's CA, then signs `login` in
 * once through the PBX's page in the real window. `launch()` then starts the shell as the user would.
 */
export async function startSignedInShell({
  testbedOptions = {},
  login = 'anna',
  engineFlags = testEngineFlags,
  env = {},
  binary = undefined,
} = {}) {
  const parts = {};
  const stop = async () => {
    await parts.shell?.stop();
    await parts.testbed?.stop();
    await parts.screen?.stop();
    await parts.home?.remove();
  };
  try {
    parts.screen = await startDisplay();
    parts.testbed = await startTestbed(testbedOptions);
    parts.home = await makeUserHome();
    await trustCa(parts.home, parts.testbed.ca.path);
  } catch (error) {
    await stop();
    throw error;
  }
  const { screen, testbed, home } = parts;
  const bed = {
    screen,
    testbed,
    home,
    /** Starts the shell; `startedAt` is Date.now() just before the process was spawned. */
    async launch() {
      await parts.shell?.stop();
      const startedAt = Date.now();
      parts.shell = await launchShell({
        displayEnv: screen.env,
        home,
        engineFlags: [...engineFlags, `"--host-resolver-rules=MAP ${testbed.hostname} 127.0.0.1"`],
        env,
        ...(binary && { binary }),
      });
      return { shell: parts.shell, startedAt };
    },
    async stopShell() {
      await parts.shell?.stop();
      parts.shell = undefined;
    },
    stop,
  };
  try {
    // The first start meets the sign-in page; the user signs in there, and the session stays in the profile.
    const { shell } = await bed.launch();
    const user = testbed.users.staff.find((s) => s.login === login);
    await submitSignInForm(shell.port, user);
    const page = await shell.openPage();
    await waitRegistered(page, shell, setUpMs, testbed);
    await bed.stopShell();
    // The session is kept only by a program that ended its own way, which writes its profile to disk.
    const ended = await shell.process.exited;
    if (ended.code !== 0 || ended.signal !== null) {
      throw new Error(`the program did not end its own way after the sign-in (${JSON.stringify(ended)}):\n${shell.process.output.slice(-4000)}`);
    }
  } catch (error) {
    await stop();
    throw error;
  }
  return bed;
}
