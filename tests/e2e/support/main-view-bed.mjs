// The main view as it ships: the page built by the interface's own build script, served on loopback the way the
// shell serves it and opened in Debian's Chromium against the test PBX, signed in as one colleague through the
// configuration service. Tests drive it as a user does, through the window; what they read besides the window is
// the page's peer connections (what a call receives). One bed per test file; every wait is bounded.
import { execFile } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { extname, join, normalize } from 'node:path';
import { promisify } from 'node:util';
import { launchFarEnds } from '../../../testbed/far-end/index.mjs';
import { startTestbed } from '../../../testbed/index.mjs';
import { launchBrowser, until } from './phone-harness.mjs';
import { repoRoot, screenshotsDir as screenshots } from './paths.mjs';
import { setUpMs } from './set-up.mjs';

const types = {
  '.html': 'text/html',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.svg': 'image/svg+xml',
  '.woff2': 'font/woff2',
  '.woff': 'font/woff',
};

/** Builds the page with the interface's build script into a fresh folder; yields the folder. */
export async function buildPage() {
  const dir = mkdtempSync(join(tmpdir(), 'main-view-'));
  const settings = join(repoRoot, 'build-settings.json');
  const script = join(repoRoot, 'interface/build.mjs');
  await promisify(execFile)(process.execPath, [script, '--settings', settings, '--out', dir], { timeout: 120000 });
  return dir;
}

/**
 * Serves `dir` on 127.0.0.1 as the shell does: its files, and the page for any other path. `/blank` is an empty
 * page of the same origin, where a test stores what the page should find before it first loads.
 */
export async function servePage(dir) {
  const server = createServer((request, response) => {
    let path = normalize(new URL(request.url, 'http://x').pathname);
    if (path === '/blank') {
      response.writeHead(200, { 'content-type': 'text/html' });
      response.end('<!doctype html><title>blank</title>');
      return;
    }
    if (path.includes('..') || path === '/' || !existsSync(join(dir, path))) path = '/index.html';
    response.writeHead(200, { 'content-type': types[extname(path)] ?? 'application/octet-stream' });
    response.end(readFileSync(join(dir, path)));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(undefined)));
  const { port } = /** @type {import('node:net').AddressInfo} */ (server.address());
  return { origin: `http://127.0.0.1:${port}`, close: () => new Promise((resolve) => server.close(resolve)) };
}

// Keeps every peer connection the page makes and counts the oscillators it starts, so a test can read what a call
// receives and whether anything rang without reaching into the page's modules.
const pageRecorder = `(() => {
  const peers = [];
  const Real = window.RTCPeerConnection;
  window.RTCPeerConnection = class extends Real {
    constructor(...args) {
      super(...args);
      peers.push(this);
    }
  };
  Object.defineProperty(window, '__peers', { value: peers });
  let tones = 0;
  const start = OscillatorNode.prototype.start;
  OscillatorNode.prototype.start = function (...args) {
    tones += 1;
    return start.apply(this, args);
  };
  Object.defineProperty(window, '__tonesStarted', { value: () => tones });
})();`;

// Run in the page; `index` picks an open peer connection of the page (0: the call, 1: a consult).

/** Inbound audio packets of a call's peer connection so far. */
function packetsIn(index) {
  const pc = window.__peers.filter((p) => p.connectionState !== 'closed')[index];
  if (!pc) return Promise.resolve(0);
  return pc.getStats().then((stats) => {
    let packets = 0;
    stats.forEach((report) => {
      if (report.type === 'inbound-rtp' && report.kind === 'audio') packets = report.packetsReceived ?? 0;
    });
    return packets;
  });
}

/** Energy of what a call's peer connection receives over `ms`, measured on its audio track. */
async function energyIn([index, ms]) {
  const pc = window.__peers.filter((p) => p.connectionState !== 'closed')[index];
  const track = pc?.getReceivers().find((receiver) => receiver.track.kind === 'audio')?.track;
  if (!track) return 0;
  const context = new AudioContext();
  await context.resume().catch(() => undefined);
  const source = context.createMediaStreamSource(new MediaStream([track]));
  const processor = context.createScriptProcessor(2048, 1, 1);
  let energy = 0;
  processor.onaudioprocess = (event) => {
    const { sampleRate } = event.inputBuffer;
    for (const sample of event.inputBuffer.getChannelData(0)) energy += (sample * sample) / sampleRate;
  };
  source.connect(processor);
  processor.connect(context.destination);
  await new Promise((resolve) => setTimeout(resolve, ms));
  source.disconnect();
  processor.disconnect();
  await context.close();
  return energy;
}

/** The status line while a call is in progress (dialled, ringing, talking, held, consulting). */
const callInProgress = /^(Hringi…|Símtal berst|Í símtali|Í bið|Kynning)/;

/** `wanted` (a text, a pattern or a test of a text) as a test of the status line's text. */
function statusTest(wanted) {
  if (wanted instanceof RegExp) return (text) => text !== null && wanted.test(text);
  if (typeof wanted === 'function') return (text) => text !== null && wanted(text);
  return (text) => text === wanted;
}

/**
 * The bed: the test PBX (with `testbed` options), far ends registered by table (name: number), and the built page in
 * a `viewport` window, signed in as `login` and registered. `storage` is put into the page's local storage before it
 * first loads (e.g. which panels are open).
 */
export async function startMainViewBed({
  login = 'anna',
  farEnds = {},
  viewport = { width: 360, height: 640 },
  storage = {},
  testbed: testbedOptions = {},
} = {}) {
  /** @type {any} */
  const parts = { errors: [] };
  const close = async () => {
    await parts.farEnds?.close();
    await parts.browser?.close();
    await parts.server?.close();
    await parts.testbed?.stop();
    if (parts.dir) rmSync(parts.dir, { recursive: true, force: true });
  };
  try {
    parts.dir = await buildPage();
    parts.server = await servePage(parts.dir);
    // Outside the shell the office network is never reachable, so calls take the TURN relay.
    parts.testbed = await startTestbed({ allowedOrigins: [parts.server.origin], ...testbedOptions });
    parts.browser = await launchBrowser(parts.testbed);
    await parts.browser.context.addCookies([parts.testbed.createSession(login)]);
    await parts.browser.context.addInitScript(pageRecorder);
    parts.farEnds = await launchFarEnds(parts.testbed);
    parts.far = {};
    for (const [name, number] of Object.entries(farEnds)) parts.far[name] = await parts.farEnds.register(number);
    const page = await parts.browser.context.newPage();
    parts.page = page;
    page.on('pageerror', (error) => parts.errors.push(error));
    await page.setViewportSize(viewport);
    await page.goto(`${parts.server.origin}/blank`);
    await page.evaluate((items) => {
      for (const [key, value] of Object.entries(items)) localStorage.setItem(key, value);
    }, storage);
    parts.config = parts.testbed.configFor(login);
  } catch (error) {
    await close();
    throw error;
  }
  const { page } = parts;
  const status = () => page.textContent('main .status').catch(() => null);
  const bed = {
    ...parts,
    close,
    /** Loads the page (anew: stored data is read again) and waits until the phone is registered. */
    async load() {
      await page.goto(parts.server.origin);
      await page.waitForSelector('.rail .presence-registered', { timeout: setUpMs });
    },
    /** The status line of the dialpad view (null in another view). */
    status,
    /** Waits until the status line is `wanted`: a text, a pattern, or a test of the text. */
    waitStatus: (wanted, ms = 10000) => until(`the status line ${wanted}`, status, statusTest(wanted), ms),
    /** How many tones (ringer, ringback, cues) the page has started since it loaded. */
    tonesStarted: () => page.evaluate(() => window.__tonesStarted()),
    /** Waits until no call is in progress: the line says ready, or why the last call failed (until the next). */
    waitIdle: (ms = 10000) => bed.waitStatus((text) => !callInProgress.test(text), ms),
    /** Shows a view from the rail by its button's title. */
    show: (title) => page.click(`.rail button[title="${title}"]`),
    /** Inbound audio packets of the call (`which` 0) or the consult (1) so far. */
    packets: (which = 0) => page.evaluate(packetsIn, which),
    /** Energy the phone receives on the call (`which` 0) or the consult (1) over `ms`. */
    heard: (which = 0, ms = 1200) => page.evaluate(energyIn, [which, ms]),
    /** Saves a screenshot of the page under test-artifacts/screenshots/<name>.png. */
    async shot(name) {
      mkdirSync(screenshots, { recursive: true });
      await page.screenshot({ path: join(screenshots, `${name}.png`) });
    },
    /** Ends whatever call is left (after a failed test) from the dialpad, so the next test starts idle. */
    async settle() {
      if ((await page.locator('main.dialer').count()) === 0) await bed.show('Takkaborð');
      for (let i = 0; i < 4 && callInProgress.test((await status()) ?? ''); i++) {
        const hangup = page.locator('.keys button.hangup').last();
        if (await hangup.count()) await hangup.click().catch(() => undefined);
        await bed.waitIdle(3000).catch(() => undefined);
      }
    },
  };
  try {
    await bed.load();
  } catch (error) {
    await close();
    throw error;
  }
  return bed;
}
