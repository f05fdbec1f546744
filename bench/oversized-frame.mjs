// Figures of the phone's input path against frames of growing size: the real Phone in Debian's Chromium, registered
// through a scripted server in front of the test bed, is sent OPTIONS of each size, its bulk once in one long header
// and once as many short Record-Route lines (the shape on which a SIP parser does the most work). Prints, per size
// and shape, as median and range over the runs: the page's time in the frame's message handler and the longest stall
// of its event loop while the frame arrived (a 5 ms interval timer's longest gap), and whether the phone answered it.
// Frames above the 64 KB limit are refused before the SIP parser: their target is a stall under 100 ms.
//
//   unshare --net -- bash -c 'ip link set lo up; node bench/oversized-frame.mjs [--runs N] [sizes in KB...]'
//
// Every wait is bounded. A first frame warms the page up and is not counted.
import { sleep, startPhoneBed, waitInPage } from '../tests/e2e/support/phone-harness.mjs';
import { startScriptedPbx } from '../tests/e2e/support/scripted-pbx.mjs';
import { printFigure } from './lib/figures.mjs';

const args = process.argv.slice(2);
const runsAt = args.indexOf('--runs');
const runs = runsAt >= 0 ? Number(args.splice(runsAt, 2)[1]) : 3;
const sizes = args.map(Number).filter((n) => n > 0);
const kilobytes = sizes.length > 0 ? sizes : [16, 60, 65, 256, 1024, 4096];
const limitKb = 64;

const shapes = {
  'one header': (bytes) => `X-Padding: ${'x'.repeat(bytes)}\r\n`,
  'route lines': (bytes) => 'Record-Route: <sip:10.0.0.1;lr>\r\n'.repeat(Math.ceil(bytes / 33)),
};

const bed = await startPhoneBed();
const server = await startScriptedPbx(bed.testbed.urls.wsDirect);
try {
  const { page } = bed;
  await page.evaluate((o) => {
    window.T.create('me');
    void window.T.start('me', o);
  }, { ...bed.account('anna'), wsUrl: server.url, domain: bed.testbed.domain });
  await waitInPage(page, () => window.T.state('me').registration === 'registered', undefined, 10000);
  const contact = server.requests('REGISTER').at(-1).message.uriOf('contact');
  server.script = (message) => !message.isRequest && / OPTIONS$/.test(message.header('cseq') ?? '');

  let sent = 0;
  /** Sends one OPTIONS of `size` KB in `shape`; yields the page's handler time, the longest stall and the answer. */
  async function sendFrame(size, shape) {
    sent += 1;
    const frame = [
      `OPTIONS ${contact} SIP/2.0`,
      `Via: SIP/2.0/WS bench.invalid;branch=z9hG4bKbench${sent}`,
      'Max-Forwards: 70',
      'From: <sip:bench@pbx.test>;tag=bench',
      'To: <sip:1101@pbx.test>',
      `Call-ID: bench${sent}`,
      '',
    ].join('\r\n');
    const text = `${frame}${shapes[shape](Math.max(0, size * 1024 - 300))}CSeq: 1 OPTIONS\r\nContent-Length: 0\r\n\r\n`;
    await page.evaluate(() => {
      window.stall = { last: performance.now(), longest: 0 };
      window.stall.timer = setInterval(() => {
        const now = performance.now();
        window.stall.longest = Math.max(window.stall.longest, now - window.stall.last);
        window.stall.last = now;
      }, 5);
    });
    const costsBefore = await page.evaluate(() => window.T.frameCosts().length);
    const answersBefore = server.answers('OPTIONS').length;
    server.io.toPhone(text);
    // Until the page has handled the frame (at most 30 s), then a little for the answer to arrive.
    await waitInPage(page, (n) => window.T.frameCosts().length > n, costsBefore, 30000).catch(() => undefined);
    await sleep(300);
    const stall = await page.evaluate(() => {
      clearInterval(window.stall.timer);
      return window.stall.longest;
    });
    const costs = (await page.evaluate(() => window.T.frameCosts())).slice(costsBefore);
    const handler = costs.find((c) => /^OPTIONS /.test(c.line))?.ms ?? NaN;
    return { handler, stall, answered: server.answers('OPTIONS').length > answersBefore };
  }

  await sendFrame(1, 'one header');
  for (const size of kilobytes) {
    for (const shape of Object.keys(shapes)) {
      const results = [];
      for (let run = 0; run < runs; run++) results.push(await sendFrame(size, shape));
      const answered = results.filter((r) => r.answered).length;
      const name = `${size} KB, ${shape} (answered ${answered}/${runs})`;
      const target = size > limitKb ? { max: 100 } : undefined;
      printFigure(`${name}: handler`, results.map((r) => r.handler), 'ms');
      printFigure(`${name}: longest stall`, results.map((r) => r.stall), 'ms', target);
    }
  }
} finally {
  await server.close();
  await bed.close();
}
