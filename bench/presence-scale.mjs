// Figures of the phone engine against the test bed at the size of an organisation: for each directory size (default
// 100, 200 and 500 colleagues, two numbers each), the real Phone in Debian's Chromium signs in and watches everybody.
// Prints, per size: start → registered, registered → every subscription active (a first NOTIFY on each), page time
// per NOTIFY in that wave, the latest and 95th-percentile NOTIFY answer as the PBX's side sees it, lost
// subscriptions, renderer task time of the wave, and call → answered against a far end that answers at once.
//
//   unshare --net -- bash -c 'ip link set lo up; node bench/presence-scale.mjs [--profile] [sizes...]'
//
// With --profile, the DevTools protocol's CPU profiler records the subscription wave and the functions with the
// most self time are printed (where the page's time goes).
//
// (QTWEBENGINE_DISABLE_SANDBOX is not needed: this uses Chromium only.) Every wait is bounded.
import { loadUsers, withGeneratedStaff } from '../testbed/lib/users.mjs';
import { startPhoneBed, until } from '../tests/e2e/support/phone-harness.mjs';
import { printProfile } from './lib/cpu-profile.mjs';

const profile = process.argv.includes('--profile');
const sizes = process.argv.slice(2).map(Number).filter((n) => n >= 4);
const fixedStaff = loadUsers().staff.length;

const quantile = (values, q) => {
  if (values.length === 0) return NaN;
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
};
const round = (value, digits = 1) => Number(value.toFixed(digits));

/** NOTIFY → 200 latency per NOTIFY the PBX sent the phone (1101), from the test bed's own record of the wire. */
function notifyAnswers(trace) {
  const sent = new Map();
  const latencies = [];
  let refused = 0;
  const key = (text) => `${/^(Call-ID|i):\s*(\S+)/im.exec(text)?.[2]} ${/^CSeq:\s*(\d+)/im.exec(text)?.[1]}`;
  for (const { time, dir, text } of trace) {
    if (dir === 'out' && text.startsWith('NOTIFY ') && /^(To|t):[^\r\n]*sip:1101@/im.test(text)) sent.set(key(text), time);
    if (dir === 'in' && text.startsWith('SIP/2.0 ') && /^CSeq:\s*\d+ NOTIFY/im.test(text)) {
      const at = sent.get(key(text));
      if (at === undefined) continue;
      sent.delete(key(text));
      if (!text.startsWith('SIP/2.0 200')) refused += 1;
      latencies.push(time - at);
    }
  }
  return { latencies, unanswered: sent.size, refused };
}

/** SUBSCRIBEs the PBX sent and challenges it answered them with, from the test bed's record of the wire. */
function subscribeRounds(trace) {
  const subscribes = trace.filter(({ dir, text }) => dir === 'in' && text.startsWith('SUBSCRIBE ')).length;
  const challenged = /^CSeq:\s*\d+ SUBSCRIBE/im;
  const challenges = trace.filter(({ dir, text }) => dir === 'out' && /^SIP\/2\.0 40[17] /.test(text) && challenged.test(text));
  return { subscribes, challenges: challenges.length };
}

async function measure(colleagues) {
  const users = withGeneratedStaff(loadUsers(), colleagues - fixedStaff);
  const bed = await startPhoneBed({ farEnds: true, testbed: { users, presence: { idleDocuments: true } } });
  try {
    const config = bed.testbed.configFor('anna');
    const numbers = config.directory.flatMap((entry) => [entry.extension, entry.softphone]);
    const far = await bed.registerFarEnds({ desk: ['1002', { incoming: { mode: 'answer' } }] });
    const cdp = await bed.page.context().newCDPSession(bed.page);
    await cdp.send('Performance.enable');
    const metric = async (name) =>
      (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === name)?.value ?? 0;
    const taskBefore = await metric('TaskDuration');
    if (profile) {
      await cdp.send('Profiler.enable');
      await cdp.send('Profiler.setSamplingInterval', { interval: 100 });
      await cdp.send('Profiler.start');
    }
    const framesBefore = (await bed.page.evaluate(() => window.T.frameCosts().length)) ?? 0;

    await bed.page.evaluate(
      ([options, total]) => {
        window.T.create('me');
        const phone = window.T.phone('me');
        const marks = { start: performance.now() };
        window.marks = marks;
        phone.subscribe(() => {
          const now = performance.now();
          if (!marks.registered && phone.getState().registration === 'registered') marks.registered = now;
          if (!marks.allActive && phone.presenceWatch.extensionStates.size >= total) marks.allActive = now;
        });
        void phone.start(options);
      },
      [{ ...bed.account('anna'), contacts: config.directory }, numbers.length],
    );
    const marks = await until('every subscription active', () => bed.page.evaluate(() => window.marks), (m) => m.allActive, 60000).catch(
      async () => bed.page.evaluate(() => window.marks),
    );
    const taskAfter = await metric('TaskDuration');
    if (profile) await printProfile(`the wave at ${colleagues} colleagues`, (await cdp.send('Profiler.stop')).profile);
    const waveFrames = (await bed.page.evaluate(() => window.T.frameCosts())).slice(framesBefore);
    const notifyCosts = waveFrames.filter((f) => f.line.startsWith('NOTIFY ')).map((f) => f.ms);
    const known = await bed.page.evaluate((all) => all.filter((n) => window.T.phone('me').presenceWatch.stateOf(n)).length, numbers);
    // Late NOTIFYs of the wave are answered by now; give stragglers a moment.
    await new Promise((resolve) => setTimeout(resolve, 1000));
    const answers = notifyAnswers(bed.testbed.sipTrace());
    const rounds = subscribeRounds(bed.testbed.sipTrace());

    const setups = [];
    for (let i = 0; i < 3; i++) {
      const ms = await bed.page.evaluate(async () => {
        const phone = window.T.phone('me');
        const start = performance.now();
        void phone.call('1002');
        for (;;) {
          if (phone.getState().call === 'active') return performance.now() - start;
          if (performance.now() - start > 10000) return NaN;
          await new Promise((resolve) => setTimeout(resolve, 2));
        }
      });
      setups.push(ms);
      await bed.page.evaluate(() => window.T.phone('me').hangup());
      await until('idle', () => bed.page.evaluate(() => window.T.state('me').call), (c) => c === 'idle');
      await new Promise((resolve) => setTimeout(resolve, 300));
    }
    await far.desk.stop();
    return {
      colleagues,
      numbers: numbers.length,
      registeredMs: round(marks.registered - marks.start),
      allActiveMs: marks.allActive ? round(marks.allActive - marks.registered) : NaN,
      notifyTaskMeanMs: round(notifyCosts.reduce((a, b) => a + b, 0) / notifyCosts.length, 3),
      notifyTaskP95Ms: round(quantile(notifyCosts, 0.95), 3),
      notifyTaskMaxMs: round(Math.max(...notifyCosts), 3),
      notifyAnswerP95Ms: quantile(answers.latencies, 0.95),
      notifyAnswerMaxMs: Math.max(...answers.latencies),
      lost: numbers.length - known + answers.refused,
      subscribes: rounds.subscribes,
      challenged: rounds.challenges,
      rendererTaskMs: round((taskAfter - taskBefore) * 1000),
      rendererPerColleagueMs: round(((taskAfter - taskBefore) * 1000) / colleagues, 2),
      callSetupMs: round(quantile(setups, 0.5)),
    };
  } finally {
    await bed.close();
  }
}

const results = [];
for (const size of sizes.length ? sizes : [100, 200, 500]) {
  results.push(await measure(size));
  console.log(JSON.stringify(results.at(-1)));
}
console.table(results);
