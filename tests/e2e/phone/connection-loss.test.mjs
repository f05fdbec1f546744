// The connection to the PBX lost during a call and during a consult, with the real Phone in Chromium and sip.js far
// ends: the calls end here at once (no more of our audio reaches the far end, the microphone is released), each
// leaves one record, and once registered again calls go out and come in as before. Stopping while the connection is
// down leaves no peer connection behind.
import assert from 'node:assert/strict';
import { after, before, beforeEach, test } from 'node:test';
import { phoneDriver, startPhoneBed, waitInPage } from '../support/phone-harness.mjs';

let bed;
let page;
let far;
/** @type {ReturnType<typeof phoneDriver>} */
let anna;
let recordsBefore = 0;

before(async () => {
  bed = await startPhoneBed({ query: '?chromium102', farEnds: true });
  page = bed.page;
  anna = phoneDriver(page, 'anna');
  await bed.signIn('anna', bed.account('anna'));
  far = await bed.registerFarEnds({
    bjarni: ['1102', { incoming: { mode: 'answer' } }],
    katrin: ['5551202', { incoming: { mode: 'answer' } }],
    jon: '5551201',
  });
});

after(async () => {
  await bed?.close();
});

beforeEach(async () => {
  recordsBefore = (await anna.records()).length;
});

const newRecords = async () => (await anna.records()).slice(recordsBefore);

/** An outgoing call to `fe` (which answers by itself) with audio at the far end; yields the far end's call id. */
async function answeredCallTo(fe, number) {
  const since = await fe.nextSeq();
  await anna.do('call', number);
  const { id } = await fe.waitForIncoming({ since });
  await anna.waitState('active', (s) => s.call === 'active');
  await fe.expectAudio(id);
  return id;
}

/** Keeps the microphone tracks of the phone's legs, to see them end later. */
const keepMicrophones = (...legs) =>
  page.evaluate((which) => which.map((leg) => window.T.keepMicrophone('anna', leg)), legs);

/** Cuts the phone's connection; from 1 s after the cut on, no far end in `calls` receives anything from us. */
async function cutAndExpectSilence(calls, down = false) {
  const cutAt = Date.now();
  assert.equal(await page.evaluate((d) => window.T.cutConnections(d), down), 1);
  for (const [fe, id] of calls) {
    await fe.expectSilence(id, { settleMs: Math.max(0, cutAt + 1000 - Date.now()), windowMs: 1000, maxPackets: 0 });
  }
  const microphones = await page.evaluate(() => window.T.microphoneStates('anna'));
  assert.ok(microphones.length > 0 && microphones.every((s) => s === 'ended'), `microphones ${microphones}`);
}

/** Once registered again: a call out carries audio both ways, and a call in rings. */
async function callsGoAsBefore() {
  await anna.waitState('registered again', (s) => s.registration === 'registered', 15000);
  const id = await answeredCallTo(far.bjarni, '1102');
  const media = await page.evaluate(() => window.T.media('anna'));
  assert.equal(media.connectionState, 'connected');
  await anna.do('hangup');
  await far.bjarni.waitFor('ended', { id });
  await anna.waitState('idle', (s) => s.call === 'idle');

  const ringing = await far.jon.call('1101');
  await anna.waitState('ringing', (s) => s.call === 'ringing');
  await far.jon.hangup(ringing);
  await anna.waitState('idle', (s) => s.call === 'idle');
}

test('lost during a call: our audio stops at once, the microphone is released, one record; calls go on', async () => {
  const id = await answeredCallTo(far.bjarni, '1102');
  await keepMicrophones('main');
  await cutAndExpectSilence([[far.bjarni, id]]);
  assert.equal((await anna.state()).call, 'idle');
  const records = await newRecords();
  assert.deepEqual(records.map((r) => r.number), ['1102']);
  await far.bjarni.hangup(id);
  await callsGoAsBefore();
});

test('lost during a consult: both legs stop at once, two records (main first); calls go again', async () => {
  const main = await answeredCallTo(far.bjarni, '1102');
  const since = await far.katrin.nextSeq();
  await anna.do('consult', '5551202');
  const { id: consult } = await far.katrin.waitForIncoming({ since });
  await anna.waitState('consult answered', (s) => s.consult?.answered === true);
  await far.katrin.expectAudio(consult);
  await keepMicrophones('main', 'consult');
  await cutAndExpectSilence([
    [far.bjarni, main],
    [far.katrin, consult],
  ]);
  const records = await newRecords();
  assert.deepEqual(records.map((r) => r.number), ['1102', '5551202']);
  assert.equal(new Set(records.map((r) => r.endedAt)).size, 1, 'one common end time');
  await far.bjarni.hangup(main);
  await far.katrin.hangup(consult);
  await callsGoAsBefore();
});

test('stopped while the connection is down: no peer connection is left running', async () => {
  const id = await answeredCallTo(far.bjarni, '1102');
  await keepMicrophones('main');
  await cutAndExpectSilence([[far.bjarni, id]], true);
  await waitInPage(page, () => window.T.state('anna').registration === 'connecting');
  await anna.do('stop');
  assert.equal(await page.evaluate(() => window.T.livePeerConnections()), 0);
  assert.equal((await anna.state()).registration, 'offline');
  assert.equal((await newRecords()).length, 1);
  await far.bjarni.hangup(id);
  await page.evaluate(() => window.T.restoreConnections());
});
