// Call audio in Chromium, on the path the shell's engine takes (no AudioContext.setSinkId): gain and limiter
// measured on the rendered output, and the chosen output device reaching the hidden audio element.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { launchBrowser, openHarness, servePage } from '../support/phone-harness.mjs';

let server;
let browser;
let page;

before(async () => {
  server = await servePage();
  browser = await launchBrowser();
  ({ page } = await openHarness(browser, server.url, '?chromium102'));
});

after(async () => {
  await browser?.close();
  await server?.close();
});

test('the call volume scales a quiet far end and the limiter holds a loud one', async () => {
  const quiet = await page.evaluate(() => window.T.measureOutput(0.05, [100, 200, 0]));
  const [q100, q200, q0] = quiet;
  assert.ok(q100.peak > 0.02, `quiet far end is heard: ${JSON.stringify(q100)}`);
  assert.ok(Math.abs(q200.rms / q100.rms - 2) < 0.25, `200 % is twice 100 %: ${JSON.stringify(quiet)}`);
  assert.ok(q0.peak < 1e-4, `0 % is silent: ${JSON.stringify(q0)}`);

  const loud = await page.evaluate(() => window.T.measureOutput(0.9, [100, 300]));
  const [l100, l300] = loud;
  // Without the limiter 300 % of a 0.9 sine would peak at 2.7.
  assert.ok(l300.peak < 1.2, `limited: ${JSON.stringify(loud)}`);
  assert.ok(l300.rms / l100.rms < 1.5, `300 % of a loud far end is held near full scale: ${JSON.stringify(loud)}`);
});

test('the chosen output device is set on the hidden element that plays the call audio', async () => {
  const result = await page.evaluate(async () => {
    const devices = await navigator.mediaDevices.enumerateDevices();
    const speakers = devices.filter((d) => d.kind === 'audiooutput' && d.deviceId !== 'default');
    window.T.create('sink');
    const phone = window.T.phone('sink');
    phone.setSpeaker(speakers[0].deviceId);
    // The device is applied when the first far-end stream connects.
    const source = new AudioContext();
    const destination = source.createMediaStreamDestination();
    source.createOscillator().connect(destination);
    phone.output.play('leg', destination.stream);
    const element = window.T.sinkElements().at(-1);
    const settled = async (id) => {
      for (let i = 0; i < 100 && element.sinkId !== id; i++) await new Promise((r) => setTimeout(r, 50));
    };
    await settled(speakers[0].deviceId);
    const first = element.sinkId;
    phone.setSpeaker(speakers[1].deviceId);
    phone.setSpeaker(speakers[0].deviceId);
    phone.setSpeaker(speakers[1].deviceId);
    await settled(speakers[1].deviceId);
    phone.setSpeaker('absent-device');
    await new Promise((r) => setTimeout(r, 300));
    return {
      wanted: speakers.map((s) => s.deviceId),
      first,
      last: element.sinkId,
      calls: window.T.sinkCalls(element),
    };
  });
  const [a, b] = result.wanted;
  assert.equal(result.first, a);
  assert.deepEqual(result.calls, [a, b, a, b, 'absent-device', '']);
  assert.equal(result.last, '', 'an absent device leaves the default');
});
