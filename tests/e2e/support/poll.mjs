// The one "poll until" of the end-to-end tests: every wait has a deadline.
import { setTimeout as sleep } from 'node:timers/promises';

/**
 * Polls `check` until it returns a truthy value, which is returned. An error thrown by `check` counts as "not yet".
 * Fails after `timeoutMs` with `what` and the last value or error.
 * @template T
 * @param {() => T | Promise<T>} check
 * @param {number} timeoutMs
 * @param {string} what
 * @param {{ intervalMs?: number }} [options]
 * @returns {Promise<NonNullable<T>>}
 */
export async function eventually(check, timeoutMs, what, { intervalMs = 100 } = {}) {
  const deadline = Date.now() + timeoutMs;
  let last;
  for (;;) {
    try {
      const value = await check();
      if (value) return /** @type {NonNullable<T>} */ (value);
      last = value;
    } catch (error) {
      last = error instanceof Error ? error.message : error;
    }
    if (Date.now() >= deadline) throw new Error(`${what} within ${timeoutMs} ms (last: ${JSON.stringify(last)})`);
    await sleep(intervalMs);
  }
}

/**
 * Checks that `check` keeps returning a truthy value over `ms` (from now, every `intervalMs`); fails at the first value
 * that is not, with `what` and that value. For "nothing more happens" once something has proved that what could make
 * it happen was done.
 * @param {() => unknown | Promise<unknown>} check
 * @param {number} ms
 * @param {string} what
 */
export async function holds(check, ms, what, { intervalMs = 100 } = {}) {
  const end = Date.now() + ms;
  for (;;) {
    const value = await check();
    if (!value) throw new Error(`${what} no longer held (${JSON.stringify(value)})`);
    if (Date.now() >= end) return;
    await sleep(intervalMs);
  }
}

/**
 * `holds` for a value read again and again: fails with `what` and the first value `test` refuses.
 * @template T
 * @param {string} what
 * @param {() => T | Promise<T>} read
 * @param {(value: T) => boolean} test
 * @param {number} ms
 */
export async function keeps(what, read, test, ms) {
  await holds(
    async () => {
      const value = await read();
      if (!test(value)) throw new Error(`${what} no longer held: ${JSON.stringify(value)}`);
      return true;
    },
    ms,
    what,
  );
}
