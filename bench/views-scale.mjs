// The views at the size of an organisation, in Debian's Chromium: the people panel with 100 to 5,000 colleagues
// (one NOTIFY = one colleague's line changes), the queues panel with 50 to 100,000 waiting callers (one poll), the
// history with 200 records (one call ended). Prints per size the time per update (change → layout, and → the next
// frame) as median and range over the updates, the first drawing's time (mount to layout), the page's JS heap and
// DOM nodes after a garbage collection, and whether the cost grows linearly. Beside it, the time to read a queue
// service reply of each size (body → the queues the panel gets, or the refusal of a reply too large to read).
//
//   node bench/views-scale.mjs [--updates N] [--queue-sizes 50,200,2000,7000,100000]
import { parseArgs } from 'node:util';
import { fileURLToPath } from 'node:url';
import { launchBrowser, servePage } from '../tests/e2e/support/phone-harness.mjs';
import { growth, round, summary } from './lib/figures.mjs';

const { values: options } = parseArgs({
  options: {
    updates: { type: 'string', default: '60' },
    'queue-sizes': { type: 'string', default: '50,200,2000,7000,100000' },
  },
});
const updates = Number(options.updates);
const queueSizes = options['queue-sizes'].split(',').map(Number);
const cases = [
  ['people', [100, 500, 5000]],
  ['queues', queueSizes],
  ['history', [50, 200]],
];
/** Lists of thousands are timed over fewer updates, so a slow one ends in minutes. */
const updatesFor = (size) => (size > 1000 ? Math.min(updates, 10) : updates);

const server = await servePage(fileURLToPath(new URL('./lib/views-page.tsx', import.meta.url)));
const browser = await launchBrowser(undefined);
try {
  const page = await browser.context.newPage();
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.goto(server.url);
  await page.waitForFunction(() => 'B' in window);
  const cdp = await browser.context.newCDPSession(page);
  await cdp.send('Performance.enable');
  const heap = async () => {
    await cdp.send('HeapProfiler.collectGarbage');
    const { metrics } = await cdp.send('Performance.getMetrics');
    return metrics.find((m) => m.name === 'JSHeapUsedSize').value / 2 ** 20;
  };

  const rows = [];
  for (const [kind, sizes] of cases) {
    const points = [];
    for (const size of sizes) {
      await page.evaluate(([k]) => window.B.mount(k, 0), [kind]);
      const emptyHeap = await heap();
      const mounted = await page.evaluate(([k, n]) => window.B.mount(k, n), [kind, size]);
      await page.evaluate(([k]) => window.B.updates(k, 5), [kind]); // warm-up
      const { sync, framed } = await page.evaluate(([k, n]) => window.B.updates(k, n), [kind, updatesFor(size)]);
      const mib = (await heap()) - emptyHeap;
      const s = summary(sync);
      const f = summary(framed);
      points.push({ size, cost: s.median });
      rows.push({
        view: kind,
        size,
        'update ms (median)': round(s.median, 2),
        'update ms (range)': `${round(s.min, 2)}–${round(s.max, 2)}`,
        'to next frame ms': round(f.median, 1),
        'JS heap MiB': round(mib, 2),
        'first drawing ms': round(mounted.ms, 1),
        'DOM nodes': mounted.nodes,
        'goal < 16 ms': s.median < 16 ? 'met' : 'MISSED',
      });
    }
    rows.push({ view: kind, size: 'growth', 'update ms (median)': growth(points) });
  }
  console.log(`Views at scale, Chromium ${browser.context.browser()?.version() ?? ''}, ${updates} updates per size`);
  console.table(rows);

  const reads = [];
  for (const size of queueSizes) {
    const { bytes, times, outcome } = await page.evaluate(([n, r]) => window.B.readReply(n, r), [size, 7]);
    const t = summary(times);
    reads.push({
      callers: size,
      'reply KB': round(bytes / 1024, 0),
      'read ms (median)': round(t.median, 2),
      'read ms (range)': `${round(t.min, 2)}–${round(t.max, 2)}`,
      outcome,
      'goal < 16 ms': t.median < 16 ? 'met' : 'MISSED',
    });
  }
  console.log('Reading a queue service reply (body → queues, or refused), 7 runs each');
  console.table(reads);
} finally {
  await browser.close();
  await server.close();
}
