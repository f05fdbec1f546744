// One test PBX, one Chromium with the call-control harness page and the PBX's JsSIP far ends, shared by the tests
// of one file. Every wait is bounded.
import { build } from 'esbuild';
import { mkdtempSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { buildDefines, readBuildSettings } from '../../../../interface/build-settings.mjs';
import { launchFarEnds } from '../../../../testbed/far-end/index.mjs';
import { startTestbed } from '../../../../testbed/index.mjs';

const root = new URL('../../../../', import.meta.url);

async function servePage() {
  const result = await build({
    entryPoints: [new URL('./page.ts', import.meta.url).pathname],
    bundle: true,
    format: 'esm',
    target: 'chrome102',
    write: false,
    logLevel: 'silent',
    define: buildDefines(readBuildSettings(new URL('build-settings.json', root).pathname)),
  });
  const script = result.outputFiles[0].text;
  const html =
    '<!doctype html><meta charset="utf-8"><title>call control</title><script type="module" src="/page.js"></script>';
  const server = createServer((request, response) => {
    const isScript = new URL(request.url, 'http://x').pathname === '/page.js';
    response.writeHead(200, { 'content-type': isScript ? 'text/javascript' : 'text/html' });
    response.end(isScript ? script : html);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}/`,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

async function launchBrowser(hostname) {
  const userData = mkdtempSync(join(tmpdir(), 'call-control-e2e-'));
  const context = await chromium.launchPersistentContext(userData, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    ignoreHTTPSErrors: true,
    timeout: 30000,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--use-fake-ui-for-media-stream',
      '--use-fake-device-for-media-stream',
      '--allow-loopback-in-peer-connection',
      '--autoplay-policy=no-user-gesture-required',
      `--host-resolver-rules=MAP ${hostname} 127.0.0.1`,
    ],
  });
  return {
    context,
    close: async () => {
      await context.close().catch(() => {});
      rmSync(userData, { recursive: true, force: true });
    },
  };
}

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/** Polls `read` until `test` accepts its value; throws with the last value after `ms`. */
export async function until(what, read, test, ms = 10000) {
  const deadline = Date.now() + ms;
  let value;
  for (;;) {
    value = await read();
    if (test(value)) return value;
    if (Date.now() > deadline) throw new Error(`${what}: not within ${ms} ms; last ${JSON.stringify(value)}`);
    await sleep(50);
  }
}

/**
 * The test bed for one file, with one phone named `name` signed in as the colleague `login` (watching the whole
 * staff directory).
 */
export async function startBed({ login = 'anna' } = {}) {
  const parts = {};
  const close = async () => {
    await parts.farEnds?.close();
    await parts.browser?.close();
    await parts.server?.close();
    await parts.testbed?.stop();
  };
  try {
    parts.testbed = await startTestbed({ turn: false });
    parts.server = await servePage();
    parts.browser = await launchBrowser(parts.testbed.hostname);
    parts.page = await parts.browser.context.newPage();
    parts.errors = [];
    parts.page.on('pageerror', (error) => parts.errors.push(error));
    await parts.page.goto(parts.server.url);
    await parts.page.waitForFunction(() => 'C' in window);
    parts.farEnds = await launchFarEnds(parts.testbed);
  } catch (error) {
    await close();
    throw error;
  }
  const { page, testbed } = parts;
  const config = testbed.configFor(login);
  const options = {
    wsUrl: config.sip.wsUrl,
    extension: config.sip.extension,
    password: config.sip.password,
    displayName: config.user.displayName,
    contacts: config.directory,
  };
  await page.evaluate((o) => {
    window.C.create('me');
    return window.C.start('me', o);
  }, options);

  const phone = {
    /** Calls an operation of the Phone; yields its result once it settles. */
    do: (method, ...args) => page.evaluate(([m, a]) => window.C.phone('me')[m](...a), [method, args]),
    /** Starts an operation without waiting for it (the views do not wait either). */
    start: (method, ...args) => page.evaluate(([m, a]) => void window.C.phone('me')[m](...a), [method, args]),
    state: () => page.evaluate(() => window.C.state('me')),
    states: () => page.evaluate(() => window.C.states('me')),
    rendered: () => page.evaluate(() => window.C.rendered('me')),
    records: () => page.evaluate(() => window.C.records('me')),
    media: (which = 'main') => page.evaluate((w) => window.C.media('me', w), which),
    /** Energy the phone received on a leg over `ms`, measured on its remote stream. */
    heard: (which = 'main', ms = 1500) => page.evaluate(([w, t]) => window.C.heard('me', w, t), [which, ms]),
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
  await phone.waitState('registered', (s) => s.registration === 'registered');
  return { ...parts, options, config, phone, close };
}

/** The SIP requests of a method that the PBX saw from or to the phone's number, in order. */
export function sipRequests(testbed, method, number) {
  const from = new RegExp(`^(From|f):[^\\r\\n]*sip:${number}@`, 'm');
  return testbed.sipTrace().filter((m) => m.text.startsWith(`${method} `) && from.test(m.text));
}
