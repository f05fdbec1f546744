// The device section of the settings in the real shell under Xvfb, on a private PulseAudio server: the lists show the
// system's devices, a choice is stored at once, the ringer preview reaches the chosen sink only, and a stored device
// that is gone is shown as not connected. Screenshots of the section go to test-artifacts/screenshots/.
import assert from 'node:assert/strict';
import { mkdir, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';
import { startDisplay } from '../support/display.mjs';
import { eventually } from '../support/poll.mjs';
import { recordingRate, startPulse } from '../support/pulse.mjs';
import { artifactsDir, launchShell, makeUserHome } from '../support/shell.mjs';
import { peakAmplitude } from '../support/signal.mjs';

const shots = path.join(artifactsDir, 'screenshots');
const chord = [523.25, 659.25];

describe('device settings in the shell', () => {
  let screen;
  let pulse;
  let home;
  let shell;
  let page;

  before(async () => {
    screen = await startDisplay();
    pulse = await startPulse();
    await pulse.addSource('mic', 'Desk microphone');
    await pulse.addSink('builtin', 'Built-in Audio');
    await pulse.addSink('desk', 'Desk ringer');
    await pulse.pactl('set-default-sink', 'builtin');
    home = await makeUserHome();
    shell = await launchShell({
      displayEnv: screen.env,
      home,
      // The system's own devices, not the engine's fake ones.
      engineFlags: ['--allow-loopback-in-peer-connection'],
      env: pulse.env,
    });
    page = await shell.openPage();
    await openSettings();
    await mkdir(shots, { recursive: true });
  });

  after(async () => {
    await shell?.stop();
    await pulse?.stop();
    await screen?.stop();
    await home?.remove();
  });

  /** Opens the settings and waits until the device lists have been read. */
  async function openSettings() {
    await page.waitFor(`document.querySelector('.rail button[title="Stillingar"]') !== null`, 30000);
    await page.evaluate(`document.querySelector('.rail button[title="Stillingar"]').click()`);
    await page.waitFor(`[...document.querySelectorAll('main.settings option')].some((o) => o.text === 'Desk ringer')`);
  }

  /** The expression for the device choice labelled `label`. */
  const choice = (label) =>
    `[...document.querySelectorAll('main.settings label')]
      .find((l) => l.firstChild.textContent === ${JSON.stringify(label)}).querySelector('select')`;
  const options = (label) => page.evaluate(`[...${choice(label)}.options].map((o) => o.text)`);
  const stored = () => page.evaluate(`JSON.parse(localStorage.getItem('softphone.devices'))`);

  /** Saves the window's page with the device section scrolled into view. */
  async function screenshot(name) {
    await page.evaluate(`document.querySelectorAll('main.settings h1')[1].scrollIntoView()`);
    const { data } = await page.send('Page.captureScreenshot', { format: 'png' });
    await writeFile(path.join(shots, name), Buffer.from(data, 'base64'));
  }

  it('lists the system devices by their labels', async () => {
    assert.deepEqual(await options('Hljóðnemi'), ['Sjálfgefið tæki', 'Desk microphone']);
    assert.deepEqual(await options('Hringing'), ['Sjálfgefið tæki', 'Built-in Audio', 'Desk ringer']);
    assert.deepEqual(await options('Hátalari'), ['Sjálfgefið tæki', 'Built-in Audio', 'Desk ringer']);
    await screenshot('settings-devices.png');
  });

  it('stores a chosen ringer at once and previews the ring on it alone when the slider is let go', async () => {
    await page.evaluate(`(() => {
      const select = ${choice('Hringing')};
      select.value = [...select.options].find((o) => o.text === 'Desk ringer').value;
      select.dispatchEvent(new Event('change', { bubbles: true }));
    })()`);
    const prefs = await stored();
    assert.equal(prefs.labels.ringer, 'Desk ringer');
    assert.notEqual(prefs.ringer, '');

    const recordings = { desk: await pulse.record('desk'), builtin: await pulse.record('builtin') };
    const marks = Object.fromEntries(Object.entries(recordings).map(([sink, r]) => [sink, r.mark()]));
    await page.evaluate(`document.querySelectorAll('main.settings input[type=range]')[1]
      .dispatchEvent(new PointerEvent('pointerup', { bubbles: true }))`);
    // The preview rings once, two chimes within a second: the recordings are judged a ring's length after the desk
    // has first heard it (or after 10 s, when it never does and the levels below say so).
    const deskLevel = () => peakAmplitude(recordings.desk.since(marks.desk), recordingRate, chord[0]);
    await eventually(() => deskLevel() > 0.05, 10000, 'the preview heard on the desk sink').catch(() => undefined);
    await sleep(1200);
    const heard = {};
    for (const [sink, recording] of Object.entries(recordings)) {
      const samples = recording.since(marks[sink]);
      recording.stop();
      assert.ok(samples.length > recordingRate, `${sink}: ${samples.length} samples`);
      heard[sink] = chord.map((hz) => peakAmplitude(samples, recordingRate, hz));
    }
    // The default ringer volume 55 rings at 0.121 (lower where a busy machine drops some sound).
    assert.ok(heard.desk.every((level) => level > 0.05 && level < 0.14), JSON.stringify(heard));
    assert.ok(heard.builtin.every((level) => level < 0.02), JSON.stringify(heard));
  });

  it('shows a stored speaker that is gone as not connected, still chosen', async () => {
    await page.evaluate(`(() => {
      const prefs = JSON.parse(localStorage.getItem('softphone.devices'));
      prefs.speaker = '0123456789abcdef';
      prefs.labels.speaker = 'Headset (USB Audio)';
      localStorage.setItem('softphone.devices', JSON.stringify(prefs));
    })()`);
    await page.reload();
    await openSettings();
    const speaker = await page.evaluate(`(() => {
      const select = ${choice('Hátalari')};
      return { value: select.value, text: select.selectedOptions[0].text };
    })()`);
    assert.deepEqual(speaker, {
      value: '0123456789abcdef',
      text: 'Headset (USB Audio) (ekki tengt, sjálfgefið tæki er notað)',
    });
    assert.equal(await page.evaluate(`${choice('Hringing')}.selectedOptions[0].text`), 'Desk ringer');
    await screenshot('settings-devices-not-connected.png');
  });
});
