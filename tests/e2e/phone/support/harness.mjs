// Builds the harness page with esbuild, serves it on loopback, and opens it in Debian's Chromium.
import { build } from 'esbuild';
import { mkdtempSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { buildDefines, readBuildSettings } from '../../../../interface/build-settings.mjs';

const root = new URL('../../../../', import.meta.url);

/** Bundles page.ts into one script (in memory). */
export async function bundlePage() {
  const result = await build({
    entryPoints: [new URL('./page.ts', import.meta.url).pathname],
    bundle: true,
    format: 'esm',
    target: 'chrome102',
    write: false,
    logLevel: 'silent',
    define: buildDefines(readBuildSettings(new URL('build-settings.json', root).pathname)),
  });
  return result.outputFiles[0].text;
}

/** Serves the page on 127.0.0.1; returns its URL and a close function. */
export async function servePage() {
  const script = await bundlePage();
  const html = [
    '<!doctype html><meta charset="utf-8"><title>phone harness</title>',
    '<body><script type="module" src="/page.js"></script>',
  ].join('');
  const server = createServer((request, response) => {
    const path = new URL(request.url, 'http://x').pathname;
    if (path === '/page.js') {
      response.writeHead(200, { 'content-type': 'text/javascript' });
      response.end(script);
    } else {
      response.writeHead(200, { 'content-type': 'text/html' });
      response.end(html);
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}/`,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

/**
 * Launches Chromium with fake media devices, loopback WebRTC and the PBX host name mapped to 127.0.0.1.
 * @param {{pbxHost?: string}} options
 */
export async function launchBrowser(options = {}) {
  const userData = mkdtempSync(join(tmpdir(), 'phone-e2e-'));
  const host = options.pbxHost && new URL(`https://${options.pbxHost}`).hostname;
  const hostRules = host ? [`--host-resolver-rules=MAP ${host} 127.0.0.1`] : [];
  const context = await chromium.launchPersistentContext(userData, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    ignoreHTTPSErrors: true,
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
      ...hostRules,
    ],
  });
  return {
    context,
    close: async () => {
      await context.close();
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

/** Polls `fn` in the page until it returns a truthy value (at most `ms`). */
export async function waitInPage(page, fn, arg, ms = 10000) {
  const handle = await page.waitForFunction(fn, arg, { timeout: ms, polling: 50 });
  return handle.jsonValue();
}

/**
 * The test PBX, the harness page in Chromium and the PBX's far-end callers, for one test file.
 * @param {{farEnds?: boolean}} options
 */
export async function startPhoneBed(options = {}) {
  const { startTestbed } = await import('../../../../testbed/index.mjs');
  const { launchFarEnds } = await import('../../../../testbed/far-end/index.mjs');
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
    parts.browser = await launchBrowser({ pbxHost: parts.testbed.pbxHost });
    Object.assign(parts, await openHarness(parts.browser, parts.server.url, '?chromium102'));
    if (options.farEnds) parts.farEnds = await launchFarEnds(parts.testbed);
  } catch (error) {
    await close();
    throw error;
  }
  const { testbed } = parts;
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
    close,
  };
}
