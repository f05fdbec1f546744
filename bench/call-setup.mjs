// Call set-up on loopback: the real Phone in Debian's Chromium calls a far end that answers at once. Per call, the
// PBX's own record gives INVITE → 200 (both as it passed the PBX), and the page gives call → first audio packet
// received and call → connected, as median and range over several calls.
//
//   unshare --net -- bash -c 'ip link set lo up; node bench/call-setup.mjs [--calls N]'
import { parseArgs } from 'node:util';
import { setTimeout as sleep } from 'node:timers/promises';
import { startSignedInBed, until } from '../tests/e2e/support/phone-harness.mjs';
import { printFigure } from './lib/figures.mjs';

const { values: options } = parseArgs({ options: { calls: { type: 'string', default: '10' } } });
const calls = Number(options.calls);

const bed = await startSignedInBed({ farEnds: { desk: ['1002', { incoming: { mode: 'answer' } }] } });
const figures = { invite200: [], firstAudio: [], answered: [] };
try {
  for (let i = 0; i < calls; i++) {
    const since = Date.now();
    const marks = await bed.page.evaluate(async () => {
      const phone = window.T.phone('me');
      const start = performance.now();
      const marks = { answered: NaN, firstAudio: NaN };
      void phone.call('1002');
      while (performance.now() - start < 10000 && Number.isNaN(marks.firstAudio)) {
        if (Number.isNaN(marks.answered) && phone.getState().call === 'active') marks.answered = performance.now() - start;
        if (((await window.T.media('me'))?.packetsReceived ?? 0) > 0) marks.firstAudio = performance.now() - start;
        await new Promise((resolve) => setTimeout(resolve, 2));
      }
      return marks;
    });
    const trace = bed.testbed.sipTrace().filter((m) => m.time >= since);
    const invite = trace.find((m) => m.dir === 'in' && m.text.startsWith('INVITE sip:1002@'));
    const callId = /^(Call-ID|i):\s*(\S+)/im.exec(invite?.text ?? '')?.[2];
    const ok = trace.find(
      (m) => m.dir === 'out' && /^SIP\/2\.0 200/.test(m.text) && /^CSeq:\s*\d+ INVITE/im.test(m.text) && m.text.includes(callId),
    );
    figures.invite200.push(ok && invite ? ok.time - invite.time : NaN);
    figures.firstAudio.push(marks.firstAudio);
    figures.answered.push(marks.answered);
    await bed.phone.do('hangup');
    await until('idle', bed.phone.state, (s) => s.call === 'idle', 5000);
    await sleep(300);
  }
} finally {
  await bed.close();
}
console.log(`\nCall set-up on loopback, ${calls} calls to a far end that answers at once (Chromium, JsSIP, Kamailio)`);
printFigure('INVITE → 200 at the PBX', figures.invite200, 'ms');
printFigure('call → answered in the page', figures.answered, 'ms');
printFigure('call → first audio packet received', figures.firstAudio, 'ms');
