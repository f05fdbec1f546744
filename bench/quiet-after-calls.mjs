// Sound and quiet around calls in the real program, signed in against the test bed. With a private PulseAudio server:
// how soon each sound is heard (a key press → its key tone, the INVITE reaching the phone → the ringer, the 180
// reaching it → the ringback, each to the first audible sample on the sink's monitor), and the idle cost before any
// call and after a round of calls (placed with key tones and ringback, incoming answered after ringing, early media,
// declined, a ringer preview): CPU of the program's process tree, CPU of PulseAudio, and the audio streams the
// program holds open there. The same idle figures without any sound server.
//
//   unshare --net -- bash -c 'ip link set lo up; node bench/quiet-after-calls.mjs [--runs N] [--seconds S] [--set-ups=pulse,none]
//     [--engine-flag=S] [--env=K=V] [--binary=PATH]'
//
// The latencies are measured as parec hands the monitor's samples over (50 ms buffers), each with a recording of its
// own, so they carry a bias of a few tens of milliseconds that is the same for every build: compare two builds run
// for run (--binary). Every wait is bounded.
import { parseArgs } from 'node:util';
import { setTimeout as sleep } from 'node:timers/promises';
import { launchFarEnds } from '../testbed/far-end/index.mjs';
import { startPulse, recordingRate } from '../tests/e2e/support/pulse.mjs';
import { testEngineFlags } from '../tests/e2e/support/shell.mjs';
import { startSignedInShell, typeNumber, waitRegistered } from '../tests/e2e/support/signed-in-shell.mjs';
import { printFigure } from './lib/figures.mjs';
import { treeCpuSeconds, treePids } from './lib/process-tree.mjs';
import { variantOf, variantOptions } from './lib/variant.mjs';

const { values: options } = parseArgs({
  options: {
    runs: { type: 'string', default: '2' },
    seconds: { type: 'string', default: '30' },
    ...variantOptions,
    'set-ups': { type: 'string', default: 'pulse,none' },
  },
});
const runs = Number(options.runs);
const seconds = Number(options.seconds);
/** A sample above this (of full scale) is audible: the quietest sound here, the ringback, peaks at 0.06. */
const audible = 0.01;

/** The streams that the processes `pids` hold open on the PulseAudio server: sink inputs and source outputs. */
async function openStreams(pulse, pids) {
  const count = async (kind) => {
    const listed = await pulse.pactl('list', kind);
    const owners = [...listed.matchAll(/application\.process\.id = "(\d+)"/g)].map((m) => Number(m[1]));
    return owners.filter((pid) => pids.includes(pid)).length;
  };
  return { sinkInputs: await count('sink-inputs'), sourceOutputs: await count('source-outputs') };
}

/** CPU of the program's tree and of PulseAudio over `seconds` of quiet, and the program's streams at its end. */
async function measureQuiet(root, pulse) {
  const before = { tree: treeCpuSeconds(root), pulse: pulse ? treeCpuSeconds(pulse.pid) : 0 };
  await sleep(seconds * 1000);
  const tree = (100 * (treeCpuSeconds(root) - before.tree)) / seconds;
  const server = pulse ? (100 * (treeCpuSeconds(pulse.pid) - before.pulse)) / seconds : NaN;
  const streams = pulse ? await openStreams(pulse, treePids(root)) : { sinkInputs: NaN, sourceOutputs: NaN };
  return { tree, pulse: server, ...streams };
}

/**
 * The time from `at` (Date.now()) to the first audible sample that the recording received after it, in ms, given a
 * mark of the recording taken at `markedAt`; waits up to `withinMs` for it.
 */
async function firstSoundAfter(recording, mark, markedAt, at, withinMs) {
  const from = Math.max(0, Math.round(((at - markedAt) / 1000) * recordingRate));
  const deadline = Date.now() + withinMs;
  for (;;) {
    const samples = recording.since(mark);
    const index = samples.subarray(from).findIndex((sample) => Math.abs(sample) > audible);
    if (index >= 0) {
      // The sound's length too, once it has surely ended (the ringback lasts 1 s), to tell a clipped start.
      await sleep(1200);
      const heard = recording.since(mark);
      return { ms: ((from + index) / recordingRate) * 1000 - (at - markedAt), lengthMs: soundLengthMs(heard, from + index) };
    }
    if (Date.now() > deadline) return { ms: NaN, lengthMs: NaN };
    await sleep(50);
  }
}

/** How long the sound that starts at `index` lasts: until 30 ms pass without an audible sample. */
function soundLengthMs(samples, index) {
  const gap = Math.round(0.03 * recordingRate);
  let last = index;
  for (let i = index; i < samples.length && i - last < gap; i++) if (Math.abs(samples[i]) > audible) last = i;
  return ((last - index) / recordingRate) * 1000;
}

/** When the PBX sent the phone a message matching `pattern` (first line) since `since`, waiting up to 10 s. */
async function sentToPhone(testbed, pattern, since) {
  const deadline = Date.now() + 10000;
  for (;;) {
    const found = testbed.sipTrace().find((m) => m.dir === 'out' && m.time >= since && pattern.test(m.text));
    if (found) return found.time;
    if (Date.now() > deadline) throw new Error(`the PBX never sent the phone ${pattern}`);
    await sleep(50);
  }
}

/** Waits until nothing audible has reached the sink for `quietMs` (bounded), so the next latency starts from quiet. */
async function untilQuiet(recording, quietMs = 800, timeoutMs = 15000) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    const span = Math.round((quietMs / 1000) * recordingRate);
    const recent = recording.since(Math.max(0, recording.mark() - span));
    if (recent.length >= span && recent.every((sample) => Math.abs(sample) <= audible)) return;
    await sleep(100);
  }
  throw new Error('the sink never fell quiet');
}

/**
 * The round of calls, driven through the window as a user does. With a recording of the default sink, the
 * latencies of the first key tone (its output cold), a second one 300 ms later, the ringback and the ringer.
 */
async function roundOfCalls({ page, testbed, farEnd, caller, softphone, pulse }) {
  const latency = {};
  const click = (selector) => page.evaluate(`(document.querySelector(${JSON.stringify(selector)}).click(), true)`);
  const status = (text) => page.waitFor(`document.querySelector('main .status')?.textContent === ${JSON.stringify(text)}`, 20000);
  const timed = async (what, action, heardFrom) => {
    if (!pulse) return action();
    // A recording of its own: one that has run a while may lag behind while the server is busy.
    const recording = await pulse.record('speaker');
    try {
      await untilQuiet(recording);
      const mark = recording.mark();
      const markedAt = Date.now();
      const result = await action();
      const at = heardFrom ? await heardFrom() : markedAt;
      latency[what] = await firstSoundAfter(recording, mark, markedAt, at, 5000);
      return result;
    } finally {
      recording.stop();
    }
  };
  const pressKey = (digit) =>
    page.evaluate(`([...document.querySelectorAll('.keys button')].find((b) => b.querySelector('.digit')?.textContent === ${JSON.stringify(digit)}).click(), true)`);

  // Placed: four key tones, the far end rings (180: ringback) for 3 s, answers, 3 s of talk, hung up here.
  await click('.rail button[title="Takkaborð"]');
  await timed('key tone, first of a number', () => pressKey('1'));
  await sleep(300);
  await timed('key tone, 300 ms after another', () => pressKey('0'));
  await pressKey('0');
  await pressKey('2');
  await farEnd.setIncoming({ mode: 'answer', delayMs: 3000 });
  await page.waitFor(`!document.querySelector('.keys button.call').disabled`);
  const placedAt = Date.now();
  await timed('ringback, from the 180', () => click('.keys button.call'), () => sentToPhone(testbed, /^SIP\/2\.0 180/, placedAt));
  await status('Í símtali · 1002');
  await sleep(3000);
  await click('.keys button.hangup');
  await status('Tilbúið');

  // Incoming, answered after 3 s of ringing, 3 s of talk, hung up by the caller.
  const calledAt = Date.now();
  const call = await timed(
    'ringer, from the INVITE',
    () => caller.call(softphone),
    () => sentToPhone(testbed, /^INVITE /, calledAt),
  );
  await page.waitFor(`document.querySelector('button[title="Svara"]') !== null`, 15000);
  await sleep(3000);
  await click('button[title="Svara"]');
  await caller.waitFor('confirmed', { id: call }, { timeoutMs: 15000 });
  await sleep(3000);
  await caller.hangup(call);
  await status('Tilbúið');

  // Early media: a tone in a 183 for 3 s, then the answer, 2 s of talk, hung up here.
  await farEnd.setIncoming({ mode: 'early', frequency: 425, answerAfterMs: 3000 });
  await typeNumber(page, '1002');
  await page.waitFor(`!document.querySelector('.keys button.call').disabled`);
  await click('.keys button.call');
  await status('Í símtali · 1002');
  await sleep(2000);
  await click('.keys button.hangup');
  await status('Tilbúið');

  // Incoming, declined after 2 s of ringing.
  const declined = await caller.call(softphone);
  await page.waitFor(`document.querySelector('button[title="Hafna"]') !== null`, 15000);
  await sleep(2000);
  await click('button[title="Hafna"]');
  await caller.waitFor('failed', { id: declined }, { timeoutMs: 15000 });
  await status('Tilbúið');

  // The ringer preview in the settings, then back to the dialer.
  await click('.rail button[title="Stillingar"]');
  await page.waitFor(`document.querySelectorAll('main.settings input[type=range]').length === 2`);
  await page.evaluate(`(document.querySelectorAll('main.settings input[type=range]')[1].dispatchEvent(new PointerEvent('pointerup', { bubbles: true })), true)`);
  // The last sound of the round: one ring of two chimes, 1 s.
  const lastSoundEnds = Date.now() + 1000;
  await click('.rail button[title="Takkaborð"]');
  return { latency, lastSoundEnds };
}

/**
 * The program's streams 5 s after the last sound ended, and when it held none any more (seconds after that sound),
 * watched for up to 20 s.
 */
async function streamsFallingQuiet(pulse, root, lastSoundEnds) {
  let atFive;
  let none = NaN;
  while (Date.now() < lastSoundEnds + 20000) {
    const streams = await openStreams(pulse, treePids(root));
    const since = (Date.now() - lastSoundEnds) / 1000;
    if (since >= 5) atFive ??= streams;
    if (streams.sinkInputs + streams.sourceOutputs === 0) {
      none = Math.max(0, since);
      if (atFive) break;
    }
    await sleep(250);
  }
  return { atFive, none };
}

/**
 * One launch: quiet before any call, the round of calls, the streams still open as the quiet begins, then the quiet
 * after the calls (from 10 s after the last sound, or once the streams are watched to 0).
 */
async function measureRun(bed, pulse, farEnd, caller) {
  const { shell } = await bed.launch();
  const page = await shell.openPage();
  try {
    await waitRegistered(page, shell, 30000, bed.testbed);
    await sleep(15000);
    const root = shell.process.child.pid;
    const before = await measureQuiet(root, pulse);
    const softphone = bed.testbed.users.staff.find((user) => user.login === 'anna').softphone;
    const { latency, lastSoundEnds } = await roundOfCalls({ page, testbed: bed.testbed, farEnd, caller, softphone, pulse });
    const falling = pulse ? await streamsFallingQuiet(pulse, root, lastSoundEnds) : undefined;
    await sleep(Math.max(0, lastSoundEnds + 10000 - Date.now()));
    const after = await measureQuiet(root, pulse);
    return { before, after, falling, latency };
  } finally {
    page.close();
    await bed.stopShell();
  }
}

/** Every run of one set-up (with the private sound server or without any). */
async function measureSetUp(withPulse) {
  const pulse = withPulse ? await startPulse() : undefined;
  let bed;
  let farEnds;
  try {
    if (pulse) {
      await pulse.addSource('mic', 'Desk microphone');
      await pulse.addSink('speaker', 'Built-in Audio');
      await pulse.pactl('set-default-sink', 'speaker');
      await pulse.pactl('set-default-source', 'mic');
    }
    const variant = variantOf(options);
    bed = await startSignedInShell({
      // With the sound server, its devices (not the engine's fake ones); without, no server can be reached at all.
      engineFlags: [
        ...(pulse ? ['--allow-loopback-in-peer-connection'] : testEngineFlags),
        ...options['engine-flag'],
      ],
      env: { ...(pulse ? pulse.env : { PULSE_SERVER: 'unix:/nonexistent/pulse' }), ...variant.env },
      binary: variant.binary,
    });
    farEnds = await launchFarEnds(bed.testbed);
    const farEnd = await farEnds.register('1002');
    const caller = await farEnds.register('5551201');
    const results = [];
    for (let i = 0; i < runs; i++) {
      const result = await measureRun(bed, pulse, farEnd, caller);
      console.log(`${withPulse ? 'PulseAudio' : 'no sound server'}, run ${i + 1}: ${JSON.stringify(result)}`);
      results.push(result);
    }
    return results;
  } finally {
    await farEnds?.close();
    await bed?.stop();
    await pulse?.stop();
  }
}

/** How long each measured sound lasts when whole, as heard above the threshold. */
const sounds = {
  'key tone, first of a number': 'about 110 ms (120 ms tone)',
  'key tone, 300 ms after another': 'about 110 ms (120 ms tone)',
  'ringback, from the 180': 'about 990 ms (1 s tone)',
  'ringer, from the INVITE': 'about 390 ms (0.4 s chime)',
};

const figures = {};
for (const setUp of options['set-ups'].split(',')) figures[setUp] = await measureSetUp(setUp === 'pulse');

for (const [setUp, results] of Object.entries(figures)) {
  const of = (pick) => results.map(pick);
  console.log(`\n${setUp === 'pulse' ? 'With a private PulseAudio server' : 'Without a sound server'} (${seconds} s of quiet each)`);
  printFigure('CPU of the tree, before any call', of((r) => r.before.tree), '% of one core', undefined, 2);
  printFigure('CPU of the tree, after the calls', of((r) => r.after.tree), '% of one core', { max: 1 }, 2);
  if (setUp !== 'pulse') continue;
  printFigure('CPU of PulseAudio, before any call', of((r) => r.before.pulse), '% of one core', undefined, 2);
  printFigure('CPU of PulseAudio, after the calls', of((r) => r.after.pulse), '% of one core', undefined, 2);
  printFigure('sink inputs open, before any call', of((r) => r.before.sinkInputs), '', undefined, 0);
  printFigure('sink inputs open, 5 s after the last sound', of((r) => r.falling.atFive.sinkInputs), '', { max: 0 }, 0);
  printFigure('no stream open from, after the last sound', of((r) => r.falling.none), 's', {
    text: 'NaN: not within 20 s; the engine closes a device stream 5 s after its last user',
  }, 1);
  printFigure('sink inputs open, after the quiet', of((r) => r.after.sinkInputs), '', { max: 0 }, 0);
  printFigure('source outputs open, before any call', of((r) => r.before.sourceOutputs), '', undefined, 0);
  printFigure('source outputs open, after the quiet', of((r) => r.after.sourceOutputs), '', { max: 0 }, 0);
  for (const what of Object.keys(results[0].latency)) {
    printFigure(`${what} → first audible sample`, of((r) => r.latency[what].ms), 'ms', undefined, 0);
    printFigure(`  its first sound lasts`, of((r) => r.latency[what].lengthMs), 'ms', { text: sounds[what] }, 0);
  }
}
