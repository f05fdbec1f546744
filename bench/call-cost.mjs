// What an answered call costs: CPU of the real program's process tree, per process, over a call of `--seconds`
// (answered in the window, the far end's audio played on a private PulseAudio server), beside the same call to a bare
// SIP page in Chromium --app that plays the caller in one audio element (the page that start-up is compared with).
// Then the program's own audio path taken apart during one more call, a step at a time, to see what each part costs:
// the call output's hidden element detached, its audio context suspended too, and the caller played by the library's
// own element instead (as the bare page does). With --profile, a CPU profile of the page during the call.
//
//   unshare --net -- bash -c 'ip link set lo up; node bench/call-cost.mjs [--runs N] [--seconds S] [--profile]
//     [--engine-flag=S] [--env=K=V] [--binary=PATH]'
//
// The bare page runs in Debian's Chromium, a newer engine than the program's: the comparison is of the whole stack
// a user runs, not of the same engine. Every wait is bounded.
import { readFileSync } from 'node:fs';
import { parseArgs } from 'node:util';
import { setTimeout as sleep } from 'node:timers/promises';
import { launchFarEnds } from '../testbed/far-end/index.mjs';
import { startPulse } from '../tests/e2e/support/pulse.mjs';
import { registerAnswers, startSignedInShell, waitRegistered } from '../tests/e2e/support/signed-in-shell.mjs';
import { startBareSipPage } from './lib/bare-sip-page.mjs';
import { printProfile } from './lib/cpu-profile.mjs';
import { printFigure } from './lib/figures.mjs';
import { processCpuSeconds, treeCpuSeconds, treePids } from './lib/process-tree.mjs';
import { variantOf, variantOptions } from './lib/variant.mjs';

const { values: options } = parseArgs({
  options: {
    runs: { type: 'string', default: '3' },
    seconds: { type: 'string', default: '30' },
    profile: { type: 'boolean', default: false },
    ...variantOptions,
  },
});
const runs = Number(options.runs);
const seconds = Number(options.seconds);

/**
 * A process's kind: main (the program, or the browser's launcher), browser, renderer, gpu-process, or the utility's
 * sub-type (audio service, network service). The program's renderers are forked from its zygote and keep its
 * command line.
 */
function kindOf(pid, root) {
  if (pid === root) return 'main';
  try {
    // A process may have rewritten its command line into one string, its arguments apart by spaces.
    const args = readFileSync(`/proc/${pid}/cmdline`, 'utf8').split(/[\0 ]/);
    const type = args.find((a) => a.startsWith('--type='))?.slice(7).replace(/^zygote$/, 'renderer') ?? 'browser';
    const sub = args.find((a) => a.startsWith('--utility-sub-type='))?.slice(19);
    return sub ? `utility ${sub.replace(/\.mojom\.\w+$/, '').replace(/^.*\./, '')}` : type;
  } catch {
    return 'ended';
  }
}

/** CPU per kind of process of the tree at `root`, and of PulseAudio, over `ms`, in % of one core. */
async function cpuOver(root, pulsePid, ms) {
  const read = () => {
    const byKind = {};
    for (const pid of treePids(root)) {
      const kind = kindOf(pid, root);
      byKind[kind] = (byKind[kind] ?? 0) + processCpuSeconds(pid);
    }
    return { byKind, tree: treeCpuSeconds(root), pulse: treeCpuSeconds(pulsePid) };
  };
  const before = read();
  await sleep(ms);
  const after = read();
  const share = (a, b) => (100 * (a - b)) / (ms / 1000);
  const byKind = Object.fromEntries(Object.keys(after.byKind).map((k) => [k, share(after.byKind[k], before.byKind[k] ?? 0)]));
  return { tree: share(after.tree, before.tree), pulse: share(after.pulse, before.pulse), byKind };
}

/** Counts what the page uses for sound, from its first audio context and media element on. */
const soundWatch = `(() => {
  if (window.__sound) return true;
  const sound = (window.__sound = { contexts: [], elements: new Set() });
  const Real = window.AudioContext;
  window.AudioContext = class extends Real {
    constructor(...args) { super(...args); sound.contexts.push(this); }
  };
  const srcObject = Object.getOwnPropertyDescriptor(HTMLMediaElement.prototype, 'srcObject');
  Object.defineProperty(HTMLMediaElement.prototype, 'srcObject', {
    get() { return srcObject.get.call(this); },
    set(value) { sound.elements.add(this); srcObject.set.call(this, value); },
    configurable: true,
  });
  return true;
})()`;

/** Steps that take the program's audio path apart during a call, each on top of the ones before. */
const stripSteps = [
  ['as built', 'true'],
  ['call output element detached', `[...window.__sound.elements].filter((e) => e.isConnected && e.hidden).forEach((e) => (e.srcObject = null)), true`],
  ['call output context suspended too', `Promise.all(window.__sound.contexts.filter((c) => c.state === 'running').map((c) => c.suspend())).then(() => true)`],
  ['the library element unmuted (the bare path)', `[...window.__sound.elements].filter((e) => !e.isConnected).forEach((e) => (e.muted = false)), true`],
];

const pulse = await startPulse();
await pulse.addSink('speaker', 'Built-in Audio');
await pulse.pactl('set-default-sink', 'speaker');
const variant = variantOf(options);
const bed = await startSignedInShell({ ...variant, env: { ...pulse.env, ...variant.env } });
const farEnds = await launchFarEnds(bed.testbed);
const caller = await farEnds.register('5551201');
const config = bed.testbed.configFor('anna');
const softphone = bed.testbed.users.staff.find((user) => user.login === 'anna').softphone;
const bare = await startBareSipPage(
  bed.testbed,
  { wsUrl: config.sip.wsUrl, extension: config.sip.extension, password: config.sip.password, domain: bed.testbed.domain },
  { ...bed.screen.env, ...pulse.env },
  { answerCalls: true },
);

/** A call from the far end to the program, answered in its window; `during(root, page)` runs while it lasts. */
async function programCall(during) {
  const { shell } = await bed.launch();
  const page = await shell.openPage();
  try {
    await waitRegistered(page, shell, 30000, bed.testbed);
    // Before the first call, when the page makes its first audio context and media element.
    await page.evaluate(soundWatch);
    await sleep(10000);
    const call = await caller.call(softphone);
    await page.waitFor(`document.querySelector('button[title="Svara"]') !== null`, 15000);
    await page.evaluate(`(document.querySelector('button[title="Svara"]').click(), true)`);
    await caller.waitFor('confirmed', { id: call }, { timeoutMs: 15000 });
    await caller.expectAudio(call, { timeoutMs: 15000 });
    await sleep(3000);
    const result = await during(shell.process.child.pid, page);
    await caller.hangup(call);
    return result;
  } finally {
    page.close();
    await bed.stopShell();
  }
}

/** The same call to the bare page, which answers it at once. */
async function bareCall() {
  const startedAt = await bare.launch();
  try {
    const deadline = Date.now() + 30000;
    while (registerAnswers(bed.testbed, startedAt).length === 0) {
      if (Date.now() > deadline) throw new Error('the bare page never registered');
      await sleep(100);
    }
    await sleep(5000);
    const call = await caller.call(softphone);
    await caller.waitFor('confirmed', { id: call }, { timeoutMs: 15000 });
    await caller.expectAudio(call, { timeoutMs: 15000 });
    await sleep(3000);
    const cpu = await cpuOver(bare.pid(), pulse.pid, seconds * 1000);
    await caller.hangup(call);
    return cpu;
  } finally {
    await bare.stopBrowser();
  }
}

const figures = { program: [], bare: [], steps: stripSteps.map(() => []) };
try {
  for (let i = 0; i < runs; i++) {
    figures.program.push(await programCall((root) => cpuOver(root, pulse.pid, seconds * 1000)));
    figures.bare.push(await bareCall());
    console.log(`run ${i + 1}: program ${JSON.stringify(figures.program.at(-1))}; bare page ${JSON.stringify(figures.bare.at(-1))}`);
  }
  // One call taken apart a step at a time, each step measured over half the call's time.
  await programCall(async (root, page) => {
    for (const [index, [, step]] of stripSteps.entries()) {
      await page.evaluate(step);
      await sleep(2000);
      figures.steps[index].push(await cpuOver(root, pulse.pid, (seconds * 1000) / 2));
    }
  });
  if (options.profile) {
    await programCall(async (_root, page) => {
      await page.send('Profiler.enable');
      await page.send('Profiler.start');
      await sleep(seconds * 1000);
      const { profile } = await page.send('Profiler.stop');
      await printProfile('the page during an answered call', profile);
    });
  }
} finally {
  await bare.close();
  await farEnds.close();
  await bed.stop();
  await pulse.stop();
}

const print = (label, results) => {
  printFigure(label, results.map((r) => r.tree), '% of one core', undefined, 1);
  const kinds = [...new Set(results.flatMap((r) => Object.keys(r.byKind)))].sort();
  for (const kind of kinds) printFigure(`  ${kind}`, results.map((r) => r.byKind[kind] ?? 0), '% of one core', undefined, 1);
  printFigure('  PulseAudio', results.map((r) => r.pulse), '% of one core', undefined, 1);
};
console.log(`\nAn answered call, ${seconds} s, the caller played on a private PulseAudio server`);
print('the program, whole tree', figures.program);
print('bare SIP page in Chromium --app, whole tree', figures.bare);
console.log(`\nThe program's audio path taken apart during one call (${seconds / 2} s per step, each on top of the one before)`);
stripSteps.forEach(([label], index) => print(label, figures.steps[index]));
