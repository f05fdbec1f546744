// The browser harness of the phone tests: the harness page bundled with esbuild and served on loopback, opened in
// Debian's Chromium, with the test PBX and its sip.js far ends for one test file. Every wait is bounded.
import { build } from 'esbuild';
import { mkdtempSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { buildDefines, readBuildSettings } from '../../../interface/build-settings.mjs';
import { chromiumArgs, launchFarEnds, prepareChromiumProfile } from '../../../testbed/far-end/index.mjs';
import { startTestbed } from '../../../testbed/index.mjs';
import { eventually } from './poll.mjs';
import { setUpMs, startWithRetry } from './set-up.mjs';

const root = new URL('../../../', import.meta.url);

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/** Polls `read` until `test` accepts its value; throws with the last value after `ms`. */
export async function until(what, read, test, ms = 10000) {
  const accepted = await eventually(
    async () => {
      const value = await read();
      if (test(value)) return { value };
      throw new Error(JSON.stringify(value));
    },
    ms,
    `${what}: not`,
    { intervalMs: 50 },
  );
  return accepted.value;
}

/** The value of `promise`, or a failure after `ms` that names `what` (a text, or an async function that describes
 * what was seen meanwhile). */
export async function within(promise, ms, what) {
  let timer;
  const late = new Promise((_, reject) => {
    timer = setTimeout(async () => {
      const seen = typeof what === 'function' ? await what() : what;
      reject(new Error(`${seen}: not within ${ms} ms`));
    }, ms);
  });
  try {
    return await Promise.race([promise, late]);
  } finally {
    clearTimeout(timer);
  }
}

/** Polls `fn` in the page until it returns a truthy value (at most `ms`). */
export async function waitInPage(page, fn, arg, ms = 10000) {
  const handle = await page.waitForFunction(fn, arg, { timeout: ms, polling: 50 });
  return handle.jsonValue();
}

/**
 * Serves a harness page (bundled in memory, with its style sheet when it imports one) on 127.0.0.1; returns its URL
 * and a close function. `entry` is a module beside this one.
 */
export async function servePage(entry = './phone-page.ts') {
  const result = await build({
    entryPoints: { page: new URL(entry, import.meta.url).pathname },
    bundle: true,
    format: 'esm',
    target: 'chrome102',
    outdir: '/',
    write: false,
    logLevel: 'silent',
    jsx: 'automatic',
    jsxImportSource: 'preact',
    loader: { '.woff': 'dataurl', '.woff2': 'dataurl', '.svg': 'dataurl' },
    define: buildDefines(readBuildSettings(new URL('build-settings.json', root).pathname)),
  });
  const files = Object.fromEntries(result.outputFiles.map((file) => [file.path, file.text]));
  const style = files['/page.css'] === undefined ? '' : '<link rel="stylesheet" href="/page.css">';
  const html =
    '<!doctype html><html lang="is"><meta charset="utf-8"><title>harness</title>' +
    `${style}<body><div id="root"></div><script type="module" src="/page.js"></script>`;
  const server = createServer((request, response) => {
    const path = new URL(request.url, 'http://x').pathname;
    const file = files[path];
    const type = path.endsWith('.css') ? 'text/css' : path.endsWith('.js') ? 'text/javascript' : 'text/html';
    response.writeHead(200, { 'content-type': file === undefined ? 'text/html' : type });
    response.end(file ?? html);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(undefined)));
  return {
    url: `http://127.0.0.1:${/** @type {import('node:net').AddressInfo} */ (server.address()).port}/`,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

/**
 * Launches Chromium as the far ends run: fake media devices, loopback WebRTC, the PBX host (if any) on 127.0.0.1.
 * A launch that fails is tried once more, on a fresh profile.
 */
export function launchBrowser(testbed) {
  return startWithRetry('Chromium', () => launchBrowserOnce(testbed));
}

async function launchBrowserOnce(testbed) {
  const userData = mkdtempSync(join(tmpdir(), 'phone-e2e-'));
  prepareChromiumProfile(userData);
  let context;
  try {
    context = await chromium.launchPersistentContext(userData, {
      executablePath: '/usr/bin/chromium',
      headless: true,
      ignoreHTTPSErrors: true,
      timeout: setUpMs,
      args: chromiumArgs(testbed),
    });
  } catch (error) {
    rmSync(userData, { recursive: true, force: true });
    throw error;
  }
  return {
    context,
    userData,
    close: async () => {
      await context.close().catch(() => {});
      rmSync(userData, { recursive: true, force: true });
    },
  };
}

/** Opens the harness page; `query` e.g. "?chromium102". Page errors are collected in `errors`. */
export async function openHarness(browser, url, query = '') {
  const page = await browser.context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error));
  await page.goto(url + query);
  await page.waitForFunction(() => 'T' in window);
  return { page, errors };
}

/**
 * The test PBX (started with `testbed` options), a harness page (`page`, by default the phone page) in Chromium
 * (opened with `query`) and, with `farEnds`, a browser for the PBX's far ends, for one test file.
 * @param {{query?: string, farEnds?: boolean, page?: string, testbed?: object}} options
 */
export async function startPhoneBed({
  query = '',
  farEnds = false,
  page: entry = './phone-page.ts',
  testbed: testbedOptions = {},
} = {}) {
  /** @type {any} */
  const parts = {};
  const close = async () => {
    await parts.farEnds?.close();
    await parts.browser?.close();
    await parts.server?.close();
    await parts.testbed?.stop();
  };
  try {
    parts.server = await servePage(entry);
    // The page calls the PBX's web services from its own origin.
    const allowedOrigins = [new URL(parts.server.url).origin];
    parts.testbed = await startTestbed({ turn: false, allowedOrigins, ...testbedOptions });
    parts.browser = await launchBrowser(parts.testbed);
    Object.assign(parts, await openHarness(parts.browser, parts.server.url, query));
    if (farEnds) parts.farEnds = await launchFarEnds(parts.testbed);
  } catch (error) {
    await close();
    throw error;
  }
  const { page, testbed } = parts;
  return {
    ...parts,
    /** StartOptions of a colleague's softphone account, as the configuration service gives it. */
    account(login) {
      const config = testbed.configFor(login);
      return {
        wsUrl: config.sip.wsUrl,
        extension: config.sip.extension,
        password: config.sip.password,
        displayName: config.user.displayName,
      };
    },
    /** Creates the phone `name` in the page, starts it with `options` and waits until it is registered. */
    async signIn(name, options) {
      await page.evaluate(([n, o]) => {
        window.T.create(n);
        return window.T.start(n, o);
      }, [name, options]);
      await waitInPage(page, (n) => window.T.state(n).registration === 'registered', name);
    },
    /** Registers far ends by name (name: number, or [number, register options]); yields them by name. */
    async registerFarEnds(table) {
      const far = {};
      for (const [name, wanted] of Object.entries(table)) {
        const [number, options] = [wanted].flat();
        far[name] = await parts.farEnds.register(number, options);
      }
      return far;
    },
    close,
  };
}

/**
 * A phone bed with one phone, "me", signed in as the colleague `login` (watching the whole staff directory), then the
 * far ends of `farEnds` (see registerFarEnds) on `far`, and `phone`, the driver of "me" from Node.
 * @param {{ login?: string, farEnds?: Record<string, any>, page?: string }} [options]
 */
export async function startSignedInBed({ login = 'anna', farEnds = {}, page } = {}) {
  const bed = await startPhoneBed({ farEnds: true, page });
  try {
    const config = bed.testbed.configFor(login);
    const options = { ...bed.account(login), contacts: config.directory };
    await bed.signIn('me', options);
    const far = await bed.registerFarEnds(farEnds);
    return { ...bed, options, config, far, phone: phoneDriver(bed.page, 'me') };
  } catch (error) {
    await bed.close();
    throw error;
  }
}

/** Drives the page's phone `name` from Node. */
export function phoneDriver(page, name) {
  const phone = {
    /** Calls an operation of the Phone; yields its result once it settles. */
    do: (method, ...args) => page.evaluate(([n, m, a]) => window.T.phone(n)[m](...a), [name, method, args]),
    /** Starts an operation without waiting for it (the views do not wait either). */
    start: (method, ...args) => page.evaluate(([n, m, a]) => void window.T.phone(n)[m](...a), [name, method, args]),
    state: () => page.evaluate((n) => window.T.state(n), name),
    states: () => page.evaluate((n) => window.T.states(n), name),
    rendered: () => page.evaluate((n) => window.T.rendered(n), name),
    records: () => page.evaluate((n) => window.T.records(n), name),
    media: (which = 'main') => page.evaluate(([n, w]) => window.T.media(n, w), [name, which]),
    /** Energy the phone received on a leg over `ms`, measured on its remote stream. */
    heard: (which = 'main', ms = 1500) => page.evaluate(([n, w, t]) => window.T.heard(n, w, t), [name, which, ms]),
    /** Ends whatever call is left (after a failed test), so the next test starts idle. */
    async settle() {
      for (let i = 0; i < 3 && (await phone.state()).call !== 'idle'; i++) {
        await phone.do('hangup');
        await until('idle', phone.state, (s) => s.call === 'idle', 3000).catch(() => undefined);
      }
    },
    /** Waits until `test(state)` holds. */
    waitState: (what, test, ms) => until(what, phone.state, test, ms),
  };
  return phone;
}

/** The SIP requests of a method that the PBX saw from or to the phone's number, in order. */
export function sipRequests(testbed, method, number) {
  const from = new RegExp(`^(From|f):[^\\r\\n]*sip:${number}@`, 'm');
  return testbed.sipTrace().filter((m) => m.text.startsWith(`${method} `) && from.test(m.text));
}
