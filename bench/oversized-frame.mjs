// Figures of the phone's input path against frames of growing size: the real Phone in Debian's Chromium, registered
// through a scripted server in front of the test bed, is sent OPTIONS of each size, its bulk once in one long header
// and once as many short Record-Route lines (the shape on which a SIP parser does the most work). Prints, per size
// and shape: whether the phone answered it (frames above the 64 KB limit are refused before the SIP parser), the
// longest stall of the page's event loop while it arrived (a 5 ms interval timer's longest gap) and the page's time
// in the frame's message handler.
//
//   unshare --net -- bash -c 'ip link set lo up; node bench/oversized-frame.mjs [sizes in KB...]'
//
// Every wait is bounded. The first rows include the page's warm-up.
import { sleep, startPhoneBed, waitInPage } from '../tests/e2e/support/phone-harness.mjs';
import { startScriptedPbx } from '../tests/e2e/support/scripted-pbx.mjs';

const sizes = process.argv.slice(2).map(Number).filter((n) => n > 0);
const kilobytes = sizes.length > 0 ? sizes : [1, 16, 60, 65, 256, 1024, 4096];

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

  const shapes = {
    'one header': (bytes) => `X-Padding: ${'x'.repeat(bytes)}\r\n`,
    'route lines': (bytes) => 'Record-Route: <sip:10.0.0.1;lr>\r\n'.repeat(Math.ceil(bytes / 33)),
  };
  const runs = kilobytes.flatMap((size) => Object.keys(shapes).map((shape) => ({ size, shape })));
  console.log('size KB   shape         answered   longest stall ms   handler ms');
  for (const [i, { size, shape }] of runs.entries()) {
    const frame = [
      `OPTIONS ${contact} SIP/2.0`,
      `Via: SIP/2.0/WS bench.invalid;branch=z9hG4bKbench${i}`,
      'Max-Forwards: 70',
      'From: <sip:bench@pbx.test>;tag=bench',
      'To: <sip:1101@pbx.test>',
      `Call-ID: bench${i}`,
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
    const longest = await page.evaluate(() => {
      clearInterval(window.stall.timer);
      return window.stall.longest;
    });
    const costs = (await page.evaluate(() => window.T.frameCosts())).slice(costsBefore);
    const cost = costs.find((c) => /^OPTIONS /.test(c.line));
    const answered = server.answers('OPTIONS').length > answersBefore;
    console.log(
      `${String(size).padStart(7)}   ${shape.padEnd(11)}   ${(answered ? 'yes' : 'no').padEnd(8)}   ` +
        `${longest.toFixed(1).padStart(16)}   ` +
        `${(cost?.ms ?? NaN).toFixed(1).padStart(10)}`,
    );
  }
} finally {
  await server.close();
  await bed.close();
}
