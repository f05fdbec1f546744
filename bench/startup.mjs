// Start-up of the real program, signed in, against the test bed, over several launches: launch → main window
// mapped, launch → REGISTER answered 200 (at the PBX), launch → registered shown and the last paint of the
// signed-in view, and beside it, in the same run, launch → REGISTER 200 of a bare SIP page in Chromium --app.
//
//   unshare --net -- bash -c 'ip link set lo up; node bench/startup.mjs [--runs N] [--engine-flag=S] [--env=K=V]'
//
// "Last paint" is the frame after the view's last DOM change once it has been quiet for 1.5 s; the registered mark
// is among those changes, so it comes after registration. The steps of the sequence are printed with their times:
// the page's navigation and paint entries, its configuration request (resource timing) and the PBX's record of the
// WebSocket handshake and the REGISTERs. Every wait is bounded.
import { loadavg } from 'node:os';
import { parseArgs } from 'node:util';
import { setTimeout as sleep } from 'node:timers/promises';
import { CdpSession, listTargets } from '../tests/e2e/support/cdp.mjs';
import { startBareSipPage } from './lib/bare-sip-page.mjs';
import { registerAnswers, registeredInView, startSignedInShell } from '../tests/e2e/support/signed-in-shell.mjs';
import { watchMappedWindows } from './lib/mapped-windows.mjs';
import { printFigure, round } from './lib/figures.mjs';
import { variantOf, variantOptions } from './lib/variant.mjs';

const { values: options } = parseArgs({ options: { runs: { type: 'string', default: '5' }, ...variantOptions } });
const runs = Number(options.runs);

// Installed as soon as the page can be reached: when the registered mark appears, and the frame after each change.
const paintWatch = `(() => {
  if (window.__bench) return true;
  const w = (window.__bench = { registeredAt: null, lastFrame: null, lastMutation: null, timeOrigin: performance.timeOrigin });
  const check = () => {
    if (w.registeredAt === null && ${registeredInView}) w.registeredAt = performance.now();
  };
  w.early = !(${registeredInView});
  new MutationObserver((records) => {
    w.lastMutation = performance.now();
    const r = records.at(-1);
    w.lastWhat = r.type + ' ' + (r.target.className || r.target.nodeName) + ' ' + (r.attributeName || '') + ' ' + (r.target.textContent || '').slice(0, 40);
    check();
    requestAnimationFrame((t) => (w.lastFrame = t));
  }).observe(document, { subtree: true, childList: true, attributes: true, characterData: true });
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', check);
  else check();
  return true;
})()`;

async function waitUntil(what, check, timeoutMs, intervalMs = 10) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await check().catch(() => undefined);
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`${what}: not within ${timeoutMs} ms`);
    await sleep(intervalMs);
  }
}

async function launchOnce(bed) {
  const windows = watchMappedWindows(bed.screen.env);
  try {
    const { shell, startedAt } = await bed.launch();
    const target = await waitUntil(
      'the main page',
      async () => (await listTargets(shell.port)).find((t) => t.type === 'page' && t.url.startsWith('app://localhost/')),
      30000,
    );
    const page = await CdpSession.connect(target.webSocketDebuggerUrl);
    try {
      // A document that replaces this one gets the watch from its start.
      await page.send('Page.addScriptToEvaluateOnNewDocument', { source: paintWatch });
      await waitUntil('the page watch', () => page.evaluate(paintWatch), 10000);
      await page.waitFor(registeredInView, 30000);
      // Quiet for 1.5 s: the view has settled.
      await waitUntil(
        'a settled view',
        async () => {
          await page.evaluate(paintWatch);
          const { lastMutation } = await page.evaluate('window.__bench');
          return (await page.evaluate('performance.now()')) - (lastMutation ?? 0) > 1500;
        },
        15000,
        100,
      ).catch(async (error) => {
        throw new Error(`${error.message}; last change: ${JSON.stringify(await page.evaluate('window.__bench'))}`);
      });
      const marks = await page.evaluate(`({
        ...window.__bench,
        contentful: performance.getEntriesByName('first-contentful-paint')[0]?.startTime ?? null,
        navigation: performance.getEntriesByType('navigation')[0]?.toJSON(),
        config: performance.getEntriesByType('resource').find((e) => e.name.includes('/softphone/config'))?.toJSON(),
      })`);
      const { timeOrigin, early, navigation, config } = marks;
      const mapped = await Promise.race([windows.firstMapped, sleep(5000).then(() => NaN)]);
      const sinceLaunch = (pageTime) => (pageTime === undefined ? NaN : timeOrigin + pageTime - startedAt);
      const registers = bed.testbed.sipTrace().filter((m) => m.dir === 'in' && m.time >= startedAt && m.text.startsWith('REGISTER '));
      const sockets = bed.testbed.control.requests('ws').filter((r) => r.time >= startedAt);
      if (sockets.length !== 1) console.log(`  (${sockets.length} WebSocket handshakes in this launch)`);
      steps.push({
        'page requested': timeOrigin - startedAt,
        'page HTML in': sinceLaunch(navigation?.responseEnd),
        'DOMContentLoaded': sinceLaunch(navigation?.domContentLoadedEventEnd),
        'first contentful paint': sinceLaunch(marks.contentful ?? undefined),
        'configuration request sent': sinceLaunch(config?.fetchStart),
        'configuration in': sinceLaunch(config?.responseEnd),
        'WebSocket handshake at the PBX': (sockets[0]?.time ?? NaN) - startedAt,
        'first REGISTER at the PBX': (registers[0]?.time ?? NaN) - startedAt,
        'REGISTER 200 at the PBX': (registerAnswers(bed.testbed, startedAt)[0] ?? NaN) - startedAt,
        'registered shown': early ? sinceLaunch(marks.registeredAt) : NaN,
        'last paint': sinceLaunch(marks.lastFrame ?? undefined),
      });
      return {
        window: mapped - startedAt,
        register200: (registerAnswers(bed.testbed, startedAt)[0] ?? NaN) - startedAt,
        firstContentfulPaint: marks.contentful === null ? NaN : timeOrigin + marks.contentful - startedAt,
        registeredShown: early ? timeOrigin + marks.registeredAt - startedAt : NaN,
        lastPaint: marks.lastFrame === null ? NaN : timeOrigin + marks.lastFrame - startedAt,
      };
    } finally {
      page.close();
    }
  } finally {
    await windows.stop();
    await bed.stopShell();
  }
}

async function bareOnce(bed, bare) {
  const startedAt = await bare.launch();
  try {
    return (await waitUntil('the bare page registered', async () => registerAnswers(bed.testbed, startedAt)[0], 30000)) - startedAt;
  } finally {
    await bare.stopBrowser();
  }
}

const bed = await startSignedInShell(variantOf(options));
const config = bed.testbed.configFor('anna');
const bare = await startBareSipPage(
  bed.testbed,
  { wsUrl: config.sip.wsUrl, extension: config.sip.extension, password: config.sip.password, domain: bed.testbed.domain },
  bed.screen.env,
);
const figures = { window: [], register200: [], firstContentfulPaint: [], registeredShown: [], lastPaint: [], bare: [] };
/** Per timed launch, each step of the sequence in ms from launch. */
const steps = [];
try {
  // One untimed start of each first: both profiles and the page cache are warm from then on, as on a user's desk.
  await launchOnce(bed);
  await bareOnce(bed, bare);
  steps.length = 0;
  for (let i = 0; i < runs; i++) {
    const shell = await launchOnce(bed);
    for (const key of Object.keys(shell)) figures[key].push(shell[key]);
    figures.bare.push(await bareOnce(bed, bare));
    console.log(`run ${i + 1}: ${JSON.stringify({ ...Object.fromEntries(Object.entries(shell).map(([k, v]) => [k, round(v)])), bare: figures.bare.at(-1) })}`);
  }
} finally {
  await bare.close();
  await bed.stop();
}

console.log('\nThe sequence of a launch, step by step (median ms from launch, with the range)');
for (const step of Object.keys(steps[0] ?? {})) printFigure(`  ${step}`, steps.map((s) => s[step]), 'ms');
console.log(`load average of the machine: ${loadavg().map((l) => round(l, 1)).join(' ')}`);

const bareMedian = [...figures.bare].sort((a, b) => a - b)[figures.bare.length >> 1];
console.log('\nStart-up of the signed-in program (ms from launch; loopback test bed, Xvfb)');
printFigure('launch → main window mapped', figures.window, 'ms', { max: 450 });
printFigure('launch → REGISTER answered 200 (at the PBX)', figures.register200, 'ms', { max: Math.min(1000, bareMedian) });
printFigure('launch → first contentful paint', figures.firstContentfulPaint, 'ms');
printFigure('launch → registered shown in the view', figures.registeredShown, 'ms');
printFigure('launch → last paint of the signed-in view', figures.lastPaint, 'ms', { max: 700 });
printFigure('bare SIP page, Chromium --app → REGISTER 200', figures.bare, 'ms', { text: 'reference for the line above (≤ 1000 ms in any case)' });
