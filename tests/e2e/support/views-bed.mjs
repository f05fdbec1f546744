// The calls view tests' bed: the test PBX with sip.js far ends, and the harness page of the real dialer and people
// panel (bundled with the real style sheet and fonts, served on loopback) in Debian's Chromium, signed in as one
// colleague. One bed per test file; every wait is bounded.
import { build } from 'esbuild';
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { extname, join, normalize } from 'node:path';
import { buildDefines, readBuildSettings } from '../../../interface/build-settings.mjs';
import { launchFarEnds } from '../../../testbed/far-end/index.mjs';
import { startTestbed } from '../../../testbed/index.mjs';
import { launchBrowser, until } from './phone-harness.mjs';

const root = new URL('../../../', import.meta.url);
export const screenshots = new URL('test-artifacts/screenshots/', root).pathname;

const types = {
  '.html': 'text/html',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.svg': 'image/svg+xml',
  '.woff2': 'font/woff2',
  '.woff': 'font/woff',
};

/** Bundles the harness page into a fresh folder and serves it on 127.0.0.1. */
async function servePage() {
  const dir = mkdtempSync(join(tmpdir(), 'calls-page-'));
  await build({
    entryPoints: { page: new URL('./views-page.tsx', import.meta.url).pathname },
    outdir: dir,
    bundle: true,
    format: 'esm',
    target: 'chrome102',
    jsx: 'automatic',
    jsxImportSource: 'preact',
    loader: { '.svg': 'file', '.woff': 'file', '.woff2': 'file' },
    publicPath: '/',
    define: buildDefines(readBuildSettings(new URL('build-settings.json', root).pathname)),
    logLevel: 'silent',
  });
  const html =
    '<!doctype html><html lang="is"><meta charset="utf-8"><title>Vestralun sími</title>' +
    '<link rel="stylesheet" href="/page.css"><script type="module" src="/page.js"></script>' +
    '<body><div id="root"></div></body></html>';
  const server = createServer((request, response) => {
    const path = normalize(new URL(request.url, 'http://x').pathname);
    if (path === '/' || path === '/index.html') {
      response.writeHead(200, { 'content-type': 'text/html' });
      response.end(html);
      return;
    }
    try {
      const body = readFileSync(join(dir, path));
      response.writeHead(200, { 'content-type': types[extname(path)] ?? 'application/octet-stream' });
      response.end(body);
    } catch {
      response.writeHead(404);
      response.end();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(undefined)));
  return {
    url: `http://127.0.0.1:${/** @type {import('node:net').AddressInfo} */ (server.address()).port}/`,
    close: async () => {
      await new Promise((resolve) => server.close(resolve));
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

/**
 * The bed: PBX, far ends registered by table (name: number), and the page signed in as `login` with the staff
 * directory plus `extraContacts`. The page is a 660 × 640 window: the dialpad view and the people panel.
 */
export async function startViewsBed({ login = 'anna', farEnds = {}, extraContacts = [] } = {}) {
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
    parts.browser = await launchBrowser(parts.testbed);
    const page = await parts.browser.context.newPage();
    parts.page = page;
    parts.errors = [];
    page.on('pageerror', (error) => parts.errors.push(error));
    await page.setViewportSize({ width: 660, height: 640 });
    await page.goto(parts.server.url);
    await page.waitForFunction(() => 'T' in window, undefined, { timeout: 10000 });
    parts.farEnds = await launchFarEnds(parts.testbed);
    parts.far = {};
    for (const [name, number] of Object.entries(farEnds)) parts.far[name] = await parts.farEnds.register(number);

    const config = parts.testbed.configFor(login);
    parts.config = config;
    const options = {
      wsUrl: config.sip.wsUrl,
      extension: config.sip.extension,
      password: config.sip.password,
      displayName: config.user.displayName,
      contacts: [...config.directory, ...extraContacts],
    };
    await page.evaluate((o) => window.T.start(o), options);
    await page.waitForFunction(() => window.T.state().registration === 'registered', undefined, { timeout: 15000 });
  } catch (error) {
    await close();
    throw error;
  }
  const { page } = parts;
  const state = () => page.evaluate(() => window.T.state());
  return {
    ...parts,
    close,
    state,
    waitState: (what, test, ms = 10000) => until(what, state, test, ms),
    /** Saves a screenshot of the page under test-artifacts/screenshots/calls-<name>.png. */
    async shot(name) {
      mkdirSync(screenshots, { recursive: true });
      await page.screenshot({ path: join(screenshots, `calls-${name}.png`) });
    },
    /** Ends whatever call is left (after a failed test), so the next test starts idle. */
    async settle() {
      for (let i = 0; i < 3 && (await state()).call !== 'idle'; i++) {
        await page.evaluate(() => window.T.hangupAll());
        await until('idle', state, (s) => s.call === 'idle', 3000).catch(() => undefined);
      }
    },
  };
}
