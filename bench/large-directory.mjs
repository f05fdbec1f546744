// How the real window answers clicks while a large directory's line states come in: the shell signed in with N
// made-up colleagues (default 5,000; two numbers each), clicked on its rail every 250 ms from the registered mark
// for 20 s (real mouse input through the DevTools protocol: the people panel, the history view, the dialpad in
// turn). Prints, per click, the time from the input to the next frame after its handlers (the browser's Event
// Timing, which rounds to 8 ms) and the input's wait before its handlers ran; and the page's long tasks (over
// 50 ms) before the registered mark and in that time.
//
//   unshare --net -- bash -c 'ip link set lo up; node bench/large-directory.mjs [--profile] [colleagues]'
//
// With --profile, the page's CPU profile of that time is printed (where its time goes).
//
// Every wait is bounded.
import { loadavg } from 'node:os';
import { setTimeout as sleep } from 'node:timers/promises';
import { loadUsers, withGeneratedStaff } from '../testbed/lib/users.mjs';
import { registeredInView, startSignedInShell } from '../tests/e2e/support/signed-in-shell.mjs';
import { printProfile } from './lib/cpu-profile.mjs';
import { printFigure, round } from './lib/figures.mjs';

const profile = process.argv.includes('--profile');
const colleagues = Number(process.argv.slice(2).find((arg) => /^\d+$/.test(arg)) ?? 5000);
const clickEveryMs = 250;
const watchMs = 20000;
const targets = ['.rail button[aria-pressed]', '.rail button[aria-label="Símtöl"]', '.rail button[aria-label="Takkaborð"]'];

/** Records click timings and long tasks in the page from now on. */
const observe = `(() => {
  window.__bench = { clicks: [], longTasks: [] };
  new PerformanceObserver((list) => {
    for (const e of list.getEntries()) {
      if (e.name === 'click') window.__bench.clicks.push({ duration: e.duration, wait: e.processingStart - e.startTime });
    }
  }).observe({ type: 'event', durationThreshold: 16 });
  new PerformanceObserver((list) => {
    for (const e of list.getEntries()) window.__bench.longTasks.push({ start: e.startTime, duration: e.duration });
  }).observe({ type: 'longtask', buffered: true });
  return true;
})()`;


const bed = await startSignedInShell({
  testbedOptions: { turn: false, users: withGeneratedStaff(loadUsers(), colleagues) },
});
try {
  const { shell } = await bed.launch();
  const page = await shell.openPage();
  await page.waitFor(registeredInView, 30000);
  await page.evaluate(observe);
  if (profile) {
    await page.send('Profiler.enable');
    await page.send('Profiler.setSamplingInterval', { interval: 1000 });
    await page.send('Profiler.start');
  }
  const registeredAt = await page.evaluate('performance.now()');
  const sent = [];
  const start = Date.now();
  for (let i = 0; Date.now() - start < watchMs; i++) {
    const box = await page.evaluate(`(() => {
      const r = document.querySelector(${JSON.stringify(targets[i % targets.length])}).getBoundingClientRect();
      return { x: r.x + r.width / 2, y: r.y + r.height / 2 };
    })()`);
    const at = Date.now();
    for (const type of ['mousePressed', 'mouseReleased']) {
      await page.send('Input.dispatchMouseEvent', { type, x: box.x, y: box.y, button: 'left', clickCount: 1 });
    }
    sent.push(Date.now() - at);
    await sleep(Math.max(0, clickEveryMs - (Date.now() - at)));
  }
  const { clicks, longTasks: allLong } = await page.evaluate('window.__bench');
  const longTasks = allLong.filter((t) => t.start + t.duration >= registeredAt).map((t) => t.duration);
  const before = allLong.filter((t) => t.start + t.duration < registeredAt).map((t) => round(t.duration));
  if (profile) await printProfile('the window from the registered mark to the end of the clicks', (await page.send('Profiler.stop')).profile);
  page.close();

  console.log(`\n${colleagues} colleagues, ${sent.length} clicks in ${watchMs / 1000} s from the registered mark`);
  const durations = clicks.map((c) => c.duration);
  console.log(`clicks answered within 16 ms (below what the browser reports): ${sent.length - clicks.length} of ${sent.length}`);
  printFigure('click → next frame', durations.length ? durations : [16], 'ms', { max: 100 }, 0);
  printFigure('  slowest click', [Math.max(16, ...durations)], 'ms', { max: 100 }, 0);
  printFigure('  input wait before its handler (max)', [Math.max(0, ...clicks.map((c) => c.wait))], 'ms', undefined, 1);
  printFigure('input dispatch round trip (driver side, median)', sent, 'ms', undefined, 0);
  console.log(`long tasks (> 50 ms) before the registered mark: ${before.join(', ') || 'none'} ms`);
  printFigure('long tasks (> 50 ms) from the registered mark', [longTasks.length], '', undefined, 0);
  printFigure('  longest task', [Math.max(0, ...longTasks)], 'ms', undefined, 0);
  console.log(`load average of the machine: ${loadavg().map((l) => round(l, 1)).join(' ')}`);
} finally {
  await bed.stop();
}
