// Real output devices: PulseAudio null sinks in a private PulseAudio server, heard on each sink's monitor, with
// Debian's Chromium playing through them on the path of the shell's engine (a hidden element per audio context).
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { chromium } from 'playwright-core';
import { servePage, sleep, until } from '../support/phone-harness.mjs';
import { recordingRate, startPulse } from '../support/pulse.mjs';
import { peakAmplitude } from '../support/signal.mjs';

const chord = [523.25, 659.25];
// The ringer at full volume peaks at 0.4 per tone; a busy machine's dropouts lower the measure, never to silence.
const heardLevel = 0.1;
const silence = 0.02;
const farEndHz = 1000;

describe('audio devices on PulseAudio', () => {
  let pulse;
  let server;
  let context;
  let userData;
  let page;

  before(async () => {
    pulse = await startPulse();
    await pulse.addSource('mic', 'Test microphone');
    for (const [name, label] of [
      ['builtin', 'Built-in Audio'],
      ['desk', 'Desk ringer'],
      ['headset', 'Headset (USB Audio)'],
    ]) {
      await pulse.addSink(name, label);
    }
    await pulse.pactl('set-default-sink', 'builtin');
    server = await servePage('./audio-page.ts');
    userData = mkdtempSync(join(tmpdir(), 'audio-devices-e2e-'));
    context = await chromium.launchPersistentContext(userData, {
      executablePath: '/usr/bin/chromium',
      headless: true,
      timeout: 30000,
      env: { ...process.env, ...pulse.env },
      // Sound must reach the devices; the devices are PulseAudio's, not fake ones.
      ignoreDefaultArgs: ['--mute-audio'],
      args: [
        '--headless=new',
        '--no-sandbox',
        '--disable-gpu',
        '--no-first-run',
        '--disable-background-networking',
        '--disable-component-update',
        '--disable-sync',
        '--disable-breakpad',
        '--use-fake-ui-for-media-stream',
        '--autoplay-policy=no-user-gesture-required',
      ],
    });
    page = await context.newPage();
    await open();
  });

  after(async () => {
    await context?.close().catch(() => undefined);
    if (userData) rmSync(userData, { recursive: true, force: true });
    await server?.close();
    await pulse?.stop();
  });

  async function open() {
    await page.goto(server.url);
    await page.waitForFunction(() => 'A' in window);
  }

  /** The id under which the page lists the output labelled `label` (waits until it is listed). */
  async function outputId(label) {
    const devices = await until(
      `output "${label}" listed`,
      () => page.evaluate(() => window.A.devices()),
      (list) => list.some((device) => device.kind === 'audiooutput' && device.label === label),
    );
    return devices.find((device) => device.kind === 'audiooutput' && device.label === label).deviceId;
  }

  /** Records the named sinks while `act` runs; yields the loudest amplitude of each frequency on each sink. */
  async function heardOn(sinks, frequencies, act) {
    const recordings = await Promise.all(sinks.map((sink) => pulse.record(sink)));
    const marks = recordings.map((recording) => recording.mark());
    await act();
    await sleep(300);
    const heard = {};
    sinks.forEach((sink, index) => {
      const samples = recordings[index].since(marks[index]);
      recordings[index].stop();
      assert.ok(samples.length > recordingRate, `${sink}: only ${samples.length} samples recorded`);
      heard[sink] = Object.fromEntries(frequencies.map((hz) => [hz, peakAmplitude(samples, recordingRate, hz)]));
    });
    return heard;
  }

  const stored = () => page.evaluate(() => window.A.loadDevicePrefs());
  const store = (patch) =>
    page.evaluate((p) => window.A.saveDevicePrefs({ ...window.A.loadDevicePrefs(), ...p }), patch);
  const ringStoredRinger = () => page.evaluate(() => window.A.ringStoredRinger(1500));

  it('rings on the ringer sink while the call plays on the speaker sink', async () => {
    const ringer = await outputId('Desk ringer');
    const speaker = await outputId('Headset (USB Audio)');
    const heard = await heardOn(['desk', 'headset', 'builtin'], [...chord, farEndHz], () =>
      page.evaluate(([r, s]) => window.A.ringDuringCall(r, s, 2000), [ringer, speaker]),
    );
    const report = JSON.stringify(heard);
    for (const hz of chord) {
      assert.ok(heard.desk[hz] > heardLevel, `the ringer is heard on its sink: ${report}`);
      assert.ok(heard.headset[hz] < silence && heard.builtin[hz] < silence, `the ringer stays on its sink: ${report}`);
    }
    assert.ok(heard.headset[farEndHz] > heardLevel, `the call is heard on the speaker: ${report}`);
    const elsewhere = Math.max(heard.desk[farEndHz], heard.builtin[farEndHz]);
    assert.ok(elsewhere < silence, `the call stays on its sink: ${report}`);
  });

  it('follows a sink that came back under a new id by its label, at start and at a device change', async () => {
    const dock = await pulse.addSink('dock_1', 'Speakers (Dock Audio)');
    const first = await outputId('Speakers (Dock Audio)');
    await store({ ringer: first, labels: { ringer: 'Speakers (Dock Audio)' } });

    // Unplugged while the program is not running, and back as the system's second device of that name.
    await pulse.removeModule(dock);
    const again = await pulse.addSink('dock_2', 'Speakers (2- Dock Audio)');
    await open();
    await page.evaluate(() => window.A.mountRematch());
    const second = await outputId('Speakers (2- Dock Audio)');
    assert.notEqual(second, first);
    const matched = await until('re-matched at start', stored, (prefs) => prefs.ringer !== first);
    assert.equal(matched.ringer, second);
    assert.deepEqual(matched.labels, { ringer: 'Speakers (2- Dock Audio)' });
    const heard = await heardOn(['dock_2', 'builtin'], chord, ringStoredRinger);
    assert.ok(heard.dock_2[chord[0]] > heardLevel && heard.builtin[chord[0]] < silence, JSON.stringify(heard));

    // Unplugged and back while it runs. This engine does not report PulseAudio's changes, so the test does.
    await pulse.removeModule(again);
    await pulse.addSink('dock_3', 'speakers (dock audio)');
    const third = await outputId('speakers (dock audio)');
    await page.evaluate(() => navigator.mediaDevices.dispatchEvent(new Event('devicechange')));
    const followed = await until('re-matched at a device change', stored, (prefs) => prefs.ringer === third);
    assert.deepEqual(followed.labels, { ringer: 'speakers (dock audio)' });
  });

  it('rings on the default sink when the stored ringer no longer exists', async () => {
    const gone = await pulse.addSink('gone', 'Conference speaker');
    const id = await outputId('Conference speaker');
    await pulse.removeModule(gone);
    await store({ ringer: id, labels: { ringer: 'Conference speaker' } });
    const heard = await heardOn(['builtin', 'desk'], chord, ringStoredRinger);
    const report = JSON.stringify(heard);
    assert.ok(heard.builtin[chord[0]] > heardLevel, `the ringer falls back to the default sink: ${report}`);
    assert.ok(heard.desk[chord[0]] < silence, report);
    assert.equal((await stored()).ringer, id, 'the absent device stays chosen');
  });
});
