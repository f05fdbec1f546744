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

/**
 * Asserts that a repeat was asked at `wanted` seconds, or no later than a timer of the same delay fired (`due`): on a
 * busy machine the page's timers all fire late, the player's with them.
 */
function repeatedAt(actual, wanted, due, what) {
  assert.ok(actual >= wanted - realTime && actual <= Math.max(wanted, due) + realTime, `${what}: ${actual} is not ${wanted} (a timer of that delay fired at ${due})`);
}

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
    const { startedAt, stoppedAt, stretches, patterns, stoppedAfter, repeatDue } = await page.evaluate(
      (hz) => window.A.player('ringer', [100], 3800, 4400, hz, 3000),
      chord,
    );
    // Each ring is asked of the audio system 3 s after the one before, counted from the start.
    assert.equal(patterns.length, 2, `rings asked at ${patterns}`);
    near(patterns[0], 0, realTime, 'first ring asked');
    repeatedAt(patterns[1], 3, repeatDue, 'second ring asked');
    const first = stretches[0]?.start;
    assert.ok(first - startedAt < 2 * realTime, `the first chime comes at once: asked ${startedAt}, heard ${first}`);
    assert.ok(stoppedAfter - patterns[1] > 0.6 && stoppedAfter - patterns[1] < 1, `stopped ${stoppedAfter} s in`);
    // Within a ring its chimes follow its first; the chime sounding at the stop ends when the stop is asked.
    assert.equal(stretches.length, 4, JSON.stringify(stretches));
    const chimes = [
      [0, 0.4],
      [0.6, 1.0],
      [0, 0.4],
      [0.6, null],
    ];
    stretches.forEach(({ start, end, amplitudes }, index) => {
      const ring = stretches[index - (index % 2)].start;
      const [from, to] = chimes[index];
      near(start - ring, from, realTime, `chime ${index} start`);
      if (to === null) near(end, stoppedAt, realTime, `chime ${index} cut short at the stop`);
      else near(end - ring, to, realTime, `chime ${index} end`);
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
    const { startedAt, stoppedAt, stretches, patterns, stoppedAfter, repeatDue } = await page.evaluate(
      (hz) => window.A.player('ringback', [0], 5500, 6000, hz, 5000),
      [425, ...chord],
    );
    assert.equal(patterns.length, 2, `tones asked at ${patterns}`);
    near(patterns[0], 0, realTime, 'first tone asked');
    repeatedAt(patterns[1], 5, repeatDue, 'second tone asked');
    assert.ok(stoppedAfter - patterns[1] > 0 && stoppedAfter - patterns[1] < 1, `stopped ${stoppedAfter} s in`);
    const first = stretches[0]?.start;
    assert.ok(first - startedAt < 2 * realTime, `the tone comes at once: asked ${startedAt}, heard ${first}`);
    assert.equal(stretches.length, 2, JSON.stringify(stretches));
    near(stretches[0].end - first, 1, realTime, 'first tone end');
    near(stretches[1].end, stoppedAt, realTime, 'second tone cut short when the stop was asked');
    for (const { amplitudes } of stretches) {
      // A real-time capture on a busy machine loses a little of the tone to late buffers; a wrong level is far off.
      near(amplitudes[425], 0.06, 0.012, 'ringback level');
      assert.ok(amplitudes[523.25] < 0.003, 'nothing but 425 Hz');
    }
  });
});
