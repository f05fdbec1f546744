// The interface's own sounds rendered in Chromium on the path of the shell's engine (no AudioContext.setSinkId) and
// measured by frequency, level and timing: key tones, the ringer (also offline, for its exact shape and levels) and
// the ringback tone.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { launchBrowser, servePage } from '../support/phone-harness.mjs';

const rows = [697, 770, 852, 941];
const columns = [1209, 1336, 1477];
const chord = [523.25, 659.25];

let server;
let browser;
let page;

before(async () => {
  server = await servePage('./audio-page.ts');
  browser = await launchBrowser();
  page = await browser.context.newPage();
  await page.goto(server.url);
  await page.waitForFunction(() => 'A' in window);
});

after(async () => {
  await browser?.close();
  await server?.close();
});

// Timers and capture run in real time: on a busy machine a repeat may come some tens of milliseconds late.
const realTime = 0.08;

/** Asserts that a measured value is within `tolerance` of the wanted one. */
function near(actual, wanted, tolerance, what) {
  assert.ok(Math.abs(actual - wanted) <= tolerance, `${what}: ${actual} is not ${wanted} ± ${tolerance}`);
}

describe('key tones', () => {
  it('give every dial key its DTMF pair for 120 ms at level 0.05, and nothing for other keys', async () => {
    const keys = ['1', '2', '3', 'A', '4', '5', '6', '7', '8', '9', 'x', '*', '0', '#'];
    const dialKeys = keys.filter((key) => !['A', 'x'].includes(key));
    const heard = await page.evaluate(([k, hz]) => window.A.keyTones(k, 250, hz), [keys, [...rows, ...columns]]);
    assert.equal(heard.length, dialKeys.length, JSON.stringify(heard.map(({ start, end }) => [start, end])));
    heard.forEach(({ start, end, amplitudes }, index) => {
      const key = dialKeys[index];
      const pair = [rows[Math.floor('123456789*0#'.indexOf(key) / 3)], columns['123456789*0#'.indexOf(key) % 3]];
      near(end - start, 0.12, 0.03, `key ${key} length`);
      for (const [hz, amplitude] of Object.entries(amplitudes)) {
        if (pair.includes(Number(hz))) near(amplitude, 0.05, 0.008, `key ${key} at ${hz} Hz`);
        else assert.ok(amplitude < 0.005, `key ${key} has ${amplitude} at ${hz} Hz`);
      }
    });
    // Key 5 spelled out, as it is dialled most in the tests of the dialer.
    assert.deepEqual(await page.evaluate(() => window.A.dtmfPair('5')), [770, 1336]);
  });
});

describe('ringer', () => {
  it('rings two 0.4 s chimes 0.6 s apart, at the level of the volume squared', async () => {
    const volumes = [100, 55, 50, 0];
    const rings = await page.evaluate(([v, hz]) => window.A.offlineRings(v, hz), [volumes, chord]);
    const levels = [0.4, 0.121, 0.1];
    rings.slice(0, 3).forEach((chimes, index) => {
      assert.equal(chimes.length, 2, `volume ${volumes[index]}: ${JSON.stringify(chimes)}`);
      chimes.forEach(({ start, end, amplitudes }, chime) => {
        near(start, chime * 0.6, 0.006, `volume ${volumes[index]}, chime ${chime} start`);
        near(end, chime * 0.6 + 0.4, 0.006, `volume ${volumes[index]}, chime ${chime} end`);
        for (const hz of chord) near(amplitudes[hz], levels[index], levels[index] * 0.03, `chime ${chime} ${hz} Hz`);
      });
    });
    assert.deepEqual(rings[3], [], 'volume 0 is silent');
  });

  it('repeats the ring every 3 s from the start, and falls silent at once when stopped mid-chime', async () => {
    const { startedAt, stretches } = await page.evaluate(
      (hz) => window.A.player('ringer', [100], 3800, 4400, hz),
      chord,
    );
    const first = stretches[0]?.start;
    assert.ok(first - startedAt < 2 * realTime, `the first chime comes at once: asked ${startedAt}, heard ${first}`);
    const wanted = [
      [0, 0.4],
      [0.6, 1.0],
      [3.0, 3.4],
      [3.6, 3.8],
    ];
    assert.equal(stretches.length, wanted.length, JSON.stringify(stretches));
    stretches.forEach(({ start, end, amplitudes }, index) => {
      near(start - first, wanted[index][0], realTime, `chime ${index} start`);
      near(end - first, wanted[index][1], realTime, `chime ${index} end`);
      for (const hz of chord) near(amplitudes[hz], 0.4, 0.04, `chime ${index} at ${hz} Hz`);
    });
  });

  it('rings at the volume of the newest start when restarted before its output was ready', async () => {
    const { stretches } = await page.evaluate((hz) => window.A.player('ringer', [100, 20], 1200, 1400, hz), chord);
    assert.equal(stretches.length, 2, JSON.stringify(stretches));
    for (const { amplitudes } of stretches) for (const hz of chord) near(amplitudes[hz], 0.016, 0.004, `${hz} Hz`);
  });
});

describe('ringback', () => {
  it('sounds 425 Hz for 1 s every 5 s from the start, and stops mid-tone', async () => {
    const { startedAt, stretches } = await page.evaluate(
      (hz) => window.A.player('ringback', [0], 5500, 6000, hz),
      [425, ...chord],
    );
    const first = stretches[0]?.start;
    assert.ok(first - startedAt < 2 * realTime, `the tone comes at once: asked ${startedAt}, heard ${first}`);
    assert.equal(stretches.length, 2, JSON.stringify(stretches));
    near(stretches[0].end - first, 1, realTime, 'first tone end');
    near(stretches[1].start - first, 5, realTime, 'second tone start');
    near(stretches[1].end - first, 5.5, realTime, 'second tone cut short');
    for (const { amplitudes } of stretches) {
      // A real-time capture on a busy machine loses a little of the tone to late buffers; a wrong level is far off.
      near(amplitudes[425], 0.06, 0.012, 'ringback level');
      assert.ok(amplitudes[523.25] < 0.003, 'nothing but 425 Hz');
    }
  });
});
