// The real program on a private PulseAudio server between calls: once a placed call (key tones, ringback) and an
// incoming one (the ringer) are over, it holds no playback stream of the server, and the next key tone, ring and call
// are heard all the same.
import { after, before, describe, it } from 'node:test';
import { launchFarEnds } from '../../../testbed/far-end/index.mjs';
import { startTestbed } from '../../../testbed/index.mjs';
import { startDisplay } from '../support/display.mjs';
import { eventually } from '../support/poll.mjs';
import { recordingRate, startPulse } from '../support/pulse.mjs';
import { launchShell, makeUserHome, submitSignInForm, trustCa } from '../support/shell.mjs';
import { peakAmplitude, rms } from '../support/signal.mjs';

const dtmf = { 1: [697, 1209], 2: [697, 1336], 0: [941, 1336] };
const ringerHz = 523.25;
const ringbackHz = 425;

describe('between calls, on a private PulseAudio server', () => {
  let screen;
  let pulse;
  let testbed;
  let farEnds;
  let home;
  let shell;
  let page;
  let speaker;
  let bjarni;
  let caller;
  let softphone;

  before(async () => {
    screen = await startDisplay();
    pulse = await startPulse();
    await pulse.addSource('mic', 'Desk microphone');
    await pulse.addSink('speaker', 'Built-in Audio');
    await pulse.pactl('set-default-sink', 'speaker');
    await pulse.pactl('set-default-source', 'mic');
    testbed = await startTestbed({ turn: false });
    farEnds = await launchFarEnds(testbed);
    bjarni = await farEnds.register('1002');
    caller = await farEnds.register('5551201');
    home = await makeUserHome();
    await trustCa(home, testbed.ca.path);
    shell = await launchShell({
      displayEnv: screen.env,
      home,
      // The server's devices, not the engine's fake ones.
      engineFlags: ['--allow-loopback-in-peer-connection', `"--host-resolver-rules=MAP ${testbed.hostname} 127.0.0.1"`],
      env: pulse.env,
    });
    page = await shell.openPage();
    await page.waitFor(`document.readyState === 'complete'`);
    const anna = testbed.users.staff.find((user) => user.login === 'anna');
    softphone = anna.softphone;
    await submitSignInForm(shell.port, anna, 30000);
    await page.waitFor(`document.querySelector('.rail .presence-registered') !== null`, 30000);
    speaker = await pulse.record('speaker');
  });

  after(async () => {
    speaker?.stop();
    await shell?.stop();
    await farEnds?.close();
    await testbed?.stop();
    await pulse?.stop();
    await screen?.stop();
    await home?.remove();
  });

  const click = (selector) => page.evaluate(`(document.querySelector(${JSON.stringify(selector)}).click(), true)`);
  const waitStatus = (text) =>
    page.waitFor(`document.querySelector('main .status')?.textContent === ${JSON.stringify(text)}`, 20000);
  const pressKey = (digit) =>
    page.evaluate(`([...document.querySelectorAll('.keys button')]
      .find((b) => b.querySelector('.digit')?.textContent === ${JSON.stringify(digit)}).click(), true)`);

  /** Waits until every frequency of `hz` reaches the speaker sink at `level` or more after `mark`. */
  const heard = (what, hz, level, mark, timeoutMs = 10000) =>
    eventually(
      () => {
        const samples = speaker.since(mark);
        const peaks = hz.map((f) => peakAmplitude(samples, recordingRate, f, 0.08));
        return peaks.every((peak) => peak >= level) || Promise.reject(new Error(`${what}: ${peaks.join(', ')}`));
      },
      timeoutMs,
      `${what} is heard on the speaker`,
    );

  /** Waits until the far end of a call is heard: a second of the sink above a quiet level. */
  const farEndHeard = (mark) =>
    eventually(
      () => {
        const samples = speaker.since(mark);
        const level = rms(samples.subarray(Math.max(0, samples.length - recordingRate)));
        return level > 0.005 || Promise.reject(new Error(`level ${level}`));
      },
      15000,
      'the far end is heard on the speaker',
    );

  /** The program's playback streams on the server, each by its name. */
  const sinkInputs = async () =>
    [...(await pulse.pactl('list', 'sink-inputs')).matchAll(/media\.name = "([^"]*)"/g)].map((m) => m[1]);

  /** Dials 1002 from the keypad, which rings for a while and answers; the ringback, then the far end is heard. */
  async function placedCall() {
    await bjarni.setIncoming({ mode: 'answer', delayMs: 3000 });
    for (const digit of '1002') {
      const mark = speaker.mark();
      await pressKey(digit);
      await heard(`the key tone of ${digit}`, dtmf[digit], 0.02, mark);
    }
    await page.waitFor(`!document.querySelector('.keys button.call').disabled`);
    const mark = speaker.mark();
    await click('.keys button.call');
    await heard('the ringback', [ringbackHz], 0.03, mark);
    await waitStatus('Í símtali · 1002');
    await farEndHeard(speaker.mark());
    await click('.keys button.hangup');
    await waitStatus('Tilbúið');
  }

  /** A caller rings the phone, which is answered from the window; the ringer, then the caller is heard. */
  async function incomingCall() {
    const mark = speaker.mark();
    const call = await caller.call(softphone);
    await page.waitFor(`document.querySelector('button[title="Svara"]') !== null`, 15000);
    await heard('the ringer', [ringerHz], 0.05, mark);
    await click('button[title="Svara"]');
    await caller.waitFor('confirmed', { id: call }, { timeoutMs: 15000 });
    await farEndHeard(speaker.mark());
    await caller.hangup(call);
    await waitStatus('Tilbúið');
  }

  /** Waits until the program holds no playback stream; fails naming those still open. */
  const noStreamWithin = (timeoutMs) =>
    eventually(
      async () => {
        const open = await sinkInputs();
        return open.length === 0 || Promise.reject(new Error(`still open: ${JSON.stringify(open)}`));
      },
      timeoutMs,
      'the program gives back every playback stream',
      { intervalMs: 250 },
    );

  it('holds no playback stream once the sounds are over, and sounds again at the next call', async () => {
    await click('.rail button[title="Takkaborð"]');
    await placedCall();
    await incomingCall();
    // The engine keeps a device's stream open for 5 s after its last user is gone, for reuse.
    await noStreamWithin(12000);

    await placedCall();
    await incomingCall();
    await noStreamWithin(12000);
  });
});
