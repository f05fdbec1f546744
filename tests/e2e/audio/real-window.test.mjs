// A real incoming call in the real shell under Xvfb, on a private PulseAudio server: the ringer sounds on the sink
// chosen for it in the settings, and once the call is answered the caller is heard on the speaker sink while the
// ringer falls silent.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';
import { launchFarEnds } from '../../../testbed/far-end/index.mjs';
import { startTestbed } from '../../../testbed/index.mjs';
import { startDisplay } from '../support/display.mjs';
import { recordingRate, startPulse } from '../support/pulse.mjs';
import { launchShell, makeUserHome, submitSignInForm, trustCa } from '../support/shell.mjs';
import { peakAmplitude, rms } from '../support/signal.mjs';

const chord = [523.25, 659.25];

describe('a call in the real window on PulseAudio devices', () => {
  let screen;
  let pulse;
  let testbed;
  let farEnds;
  let home;
  let shell;
  let page;

  before(async () => {
    screen = await startDisplay();
    pulse = await startPulse();
    await pulse.addSource('mic', 'Desk microphone');
    await pulse.addSink('builtin', 'Built-in Audio');
    await pulse.addSink('desk', 'Desk ringer');
    await pulse.addSink('headset', 'Headset (USB Audio)');
    await pulse.pactl('set-default-sink', 'builtin');
    testbed = await startTestbed({ turn: false });
    farEnds = await launchFarEnds(testbed);
    home = await makeUserHome();
    await trustCa(home, testbed.ca.path);
    shell = await launchShell({
      displayEnv: screen.env,
      home,
      // The system's own devices (PulseAudio), not the engine's fake ones.
      engineFlags: ['--allow-loopback-in-peer-connection', `"--host-resolver-rules=MAP ${testbed.hostname} 127.0.0.1"`],
      env: pulse.env,
    });
    page = await shell.openPage();
    await page.waitFor(`document.readyState === 'complete'`);
    const login = testbed.users.staff.find((user) => user.login === 'anna');
    await submitSignInForm(shell.port, login, 30000);
    await page.waitFor(`document.querySelector('.rail .presence-registered') !== null`, 30000);
  });

  after(async () => {
    await shell?.stop();
    await farEnds?.close();
    await testbed?.stop();
    await pulse?.stop();
    await screen?.stop();
    await home?.remove();
  });

  /** Chooses the device labelled `device` for the settings' choice labelled `role`, as the user does. */
  async function choose(role, device) {
    await page.evaluate(`(() => {
      const select = [...document.querySelectorAll('main.settings label')]
        .find((l) => l.firstChild.textContent === ${JSON.stringify(role)}).querySelector('select');
      select.value = [...select.options].find((o) => o.text === ${JSON.stringify(device)}).value;
      select.dispatchEvent(new Event('change', { bubbles: true }));
    })()`);
  }

  /** What reached each sink over `ms` from now. */
  async function listen(recordings, ms) {
    const marks = Object.fromEntries(Object.entries(recordings).map(([sink, r]) => [sink, r.mark()]));
    await sleep(ms);
    return Object.fromEntries(Object.entries(recordings).map(([sink, r]) => [sink, r.since(marks[sink])]));
  }

  it('rings on the ringer sink, then plays the caller on the speaker sink', async () => {
    await page.evaluate(`document.querySelector('.rail button[title="Stillingar"]').click()`);
    await page.waitFor(`[...document.querySelectorAll('main.settings option')].some((o) => o.text === 'Desk ringer')`);
    await choose('Hringing', 'Desk ringer');
    await choose('Hátalari', 'Headset (USB Audio)');
    await page.evaluate(`document.querySelector('.rail button[title="Takkaborð"]').click()`);

    const recordings = {
      desk: await pulse.record('desk'),
      headset: await pulse.record('headset'),
      builtin: await pulse.record('builtin'),
    };
    const caller = await farEnds.register('5551201');
    const call = await caller.call(testbed.users.staff.find((user) => user.login === 'anna').softphone);
    await page.waitFor(`document.querySelector('button[title="Svara"]') !== null`, 15000);
    const ringing = await listen(recordings, 3500);
    const rang = Object.fromEntries(
      Object.entries(ringing).map(([sink, samples]) => [sink, peakAmplitude(samples, recordingRate, chord[0])]),
    );
    assert.ok(rang.desk > 0.05, `the ringer sounds on its sink: ${JSON.stringify(rang)}`);
    assert.ok(rang.headset < 0.02 && rang.builtin < 0.02, `the ringer stays on its sink: ${JSON.stringify(rang)}`);

    await page.evaluate(`document.querySelector('button[title="Svara"]').click()`);
    await caller.waitFor('confirmed', { id: call }, { timeoutMs: 15000 });
    await sleep(1000);
    const talking = await listen(recordings, 3000);
    const heard = Object.fromEntries(Object.entries(talking).map(([sink, samples]) => [sink, rms(samples)]));
    const chimes = peakAmplitude(talking.desk, recordingRate, chord[0]);
    assert.ok(heard.headset > 0.005, `the caller is heard on the speaker sink: ${JSON.stringify(heard)}`);
    assert.ok(heard.desk < 0.002 && chimes < 0.01, `the ringer is silent once answered: ${JSON.stringify(heard)}`);
    assert.ok(heard.builtin < 0.002, `nothing plays on the default sink: ${JSON.stringify(heard)}`);
    await caller.hangup(call);
    for (const recording of Object.values(recordings)) recording.stop();
  });
});
