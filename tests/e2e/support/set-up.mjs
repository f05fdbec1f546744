// Bounds and retries of the end-to-end tests' set-up: the display and its window manager, the test bed, the web
// engines. On a loaded CI machine a start can take many times its usual time, or fail once where it never fails on
// an idle one; a set-up step waits long and tries a failed start once more, and says what it waited for. A test's
// own assertions keep their own bounds.

/** How long one set-up step may take to come up. */
export const setUpMs = 60000;

/** @param {string} line */
const warnOnStderr = (line) => void process.stderr.write(`${line}\n`);

/**
 * Runs `start` and, when it fails, runs it once more (each attempt cleans up after itself). Fails with `what` and
 * the failure of each attempt.
 * @template T
 * @param {string} what what is started, e.g. "the display"
 * @param {() => Promise<T>} start
 * @param {{ attempts?: number, warn?: (line: string) => void }} [options]
 * @returns {Promise<T>}
 */
export async function startWithRetry(what, start, { attempts = 2, warn = warnOnStderr } = {}) {
  const failures = [];
  for (let attempt = 1; attempt <= attempts; attempt++) {
    try {
      return await start();
    } catch (error) {
      failures.push(error instanceof Error ? error.message : String(error));
      if (attempt < attempts) warn(`# ${what} did not start (${failures.at(-1)}); starting it again`);
    }
  }
  throw new Error(`${what} did not start in ${attempts} attempts:\n${failures.join('\n')}`);
}
