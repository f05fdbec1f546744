// Calls of the real Phone through the test PBX with sip.js far ends: both directions with audio both ways, every
// way a call ends giving exactly one CallRecord, and the INVITEs the phone refuses.
import assert from 'node:assert/strict';
import { after, before, beforeEach, test } from 'node:test';
import { startPhoneBed, until, waitInPage } from '../support/phone-harness.mjs';
import { holds } from '../support/poll.mjs';

let bed;
let page;
let far;
let recordsBefore = 0;

before(async () => {
  bed = await startPhoneBed({ query: '?chromium102', farEnds: true });
  page = bed.page;
  await bed.signIn('anna', bed.account('anna'));
  far = await bed.registerFarEnds({
    bjarni: '1102',
    jon: '5551201',
    katrin: '5551202',
    desk: '1002',
    unreachable: ['5551203', { noCandidates: true }],
  });
});

after(async () => {
  await bed?.close();
});

beforeEach(async () => {
  recordsBefore = (await page.evaluate(() => window.T.records('anna'))).length;
});

const phone = (method, ...args) => page.evaluate(([m, a]) => window.T.phone('anna')[m](...a), [method, args]);
const state = () => page.evaluate(() => window.T.state('anna'));
/** Waits until the phone's state has `key` equal to `value`. */
const waitState = (key, value, ms) => waitInPage(page, ([k, v]) => window.T.state('anna')[k] === v, [key, value], ms);
const newRecords = async () => (await page.evaluate(() => window.T.records('anna'))).slice(recordsBefore);

/** Audio reaches the phone: inbound packets grow and its call audio output plays sound. */
async function expectPhoneHears() {
  const first = await page.evaluate(() => window.T.media('anna'));
  await new Promise((resolve) => setTimeout(resolve, 1000));
  const second = await page.evaluate(() => window.T.media('anna'));
  assert.equal(second.connectionState, 'connected');
  assert.deepEqual(second.iceServers, [], "the phone's own (empty) ICE list, not the library's public STUN server");
  const received = second.packetsReceived - first.packetsReceived;
  assert.ok(received >= 20, `packets ${first.packetsReceived} → ${second.packetsReceived}`);
  assert.ok(second.packetsSent - first.packetsSent >= 20, `sent ${first.packetsSent} → ${second.packetsSent}`);
  // The fake microphone beeps about once a second; over 1.5 s the output must carry it.
  const level = await page.evaluate(() => window.T.outputLevel('anna', 1500));
  assert.ok(level && level.peak > 0.05, `far end heard at the phone's output: ${JSON.stringify(level)}`);
}

async function endEveryCall() {
  if ((await state()).call !== 'idle') await phone('hangup');
  await waitState('call', 'idle');
}

/** A call from the far end `fe` that the phone answers; yields its id and the far end's event mark from before it. */
async function answeredCallFrom(fe) {
  const since = await fe.nextSeq();
  const id = await fe.call('1101');
  await waitState('call', 'ringing');
  await phone('answer');
  await waitState('call', 'active');
  await fe.waitFor('confirmed', { id }, { since });
  return { id, since };
}

test('an outgoing call: answered, audio both ways, the phone hangs up; one record', async () => {
  const since = await far.bjarni.nextSeq();
  await far.bjarni.setIncoming({ mode: 'answer', delayMs: 300 });
  await phone('call', '1102');
  assert.equal((await state()).call, 'dialing');
  const incoming = await far.bjarni.waitForIncoming({ since });
  await waitState('call', 'active');
  await far.bjarni.expectAudio(incoming.id);
  await expectPhoneHears();
  await phone('hangup');
  await far.bjarni.waitFor('ended', { id: incoming.id, originator: 'remote' }, { since });
  await waitState('call', 'idle');
  const records = await newRecords();
  assert.equal(records.length, 1);
  const [record] = records;
  assert.deepEqual(
    { number: record.number, direction: record.direction, elsewhere: record.elsewhere },
    { number: '1102', direction: 'out', elsewhere: false },
  );
  assert.ok(record.startedAt <= record.answeredAt && record.answeredAt <= record.endedAt, JSON.stringify(record));
  await far.bjarni.setIncoming({ mode: 'manual' });
});

test('an incoming call: rings with the caller, answered, audio both ways, far end hangs up; one record', async () => {
  const id = await far.jon.call('1101');
  await waitState('call', 'ringing');
  assert.equal((await state()).peer, 'Jón Sigurðsson');
  await phone('answer');
  await waitState('call', 'active');
  await far.jon.waitFor('confirmed', { id });
  await far.jon.expectAudio(id);
  await expectPhoneHears();
  await far.jon.hangup(id);
  await waitState('call', 'idle');
  const records = await newRecords();
  assert.equal(records.length, 1);
  const { startedAt, answeredAt, endedAt, ...rest } = records[0];
  assert.deepEqual(rest, { number: '5551201', name: 'Jón Sigurðsson', direction: 'in', elsewhere: false });
  assert.ok(startedAt <= answeredAt && answeredAt <= endedAt, JSON.stringify(records[0]));
});

test('the caller gives up while it rings; one unanswered record', async () => {
  const since = await far.jon.nextSeq();
  const id = await far.jon.call('1101');
  await waitState('call', 'ringing');
  await far.jon.hangup(id);
  await far.jon.waitFor('failed', { id }, { since });
  await waitState('call', 'idle');
  const records = await newRecords();
  assert.equal(records.length, 1);
  assert.equal(records[0].direction, 'in');
  assert.equal(records[0].elsewhere, false);
  assert.equal(records[0].answeredAt, undefined);
});

test('the phone declines a ringing call with 480; one unanswered record', async () => {
  const since = await far.jon.nextSeq();
  const id = await far.jon.call('1101');
  await waitState('call', 'ringing');
  await phone('hangup');
  const failed = await far.jon.waitFor('failed', { id }, { since });
  assert.equal(failed.status, 480);
  await waitState('call', 'idle');
  const records = await newRecords();
  assert.equal(records.length, 1);
  assert.equal(records[0].answeredAt, undefined);
});

test('a call picked up by a colleague is recorded as completed elsewhere', async () => {
  const since = await far.katrin.nextSeq();
  const id = await far.katrin.call('1101');
  await waitState('call', 'ringing');
  const picked = await far.desk.pickup('1101');
  const taken = await far.katrin.waitFor('picked-up', { id }, { since });
  await waitState('call', 'idle');
  const records = await newRecords();
  assert.equal(records.length, 1);
  assert.deepEqual(
    { number: records[0].number, direction: records[0].direction, elsewhere: records[0].elsewhere },
    { number: '5551202', direction: 'in', elsewhere: true },
  );
  assert.equal(records[0].answeredAt, undefined);
  const cancels = bed.testbed
    .sipTrace()
    .filter((m) => m.dir === 'out' && m.text.startsWith('CANCEL ') && /^(To|t):[^\r\n]*sip:1101@/m.test(m.text));
  assert.match(cancels.at(-1).text, /^Reason:\s*SIP\s*;\s*cause=200\s*;\s*text="Call completed elsewhere"\r?$/m);
  await far.desk.hangup(picked);
  await far.katrin.waitFor('ended', { id: taken.by }, { since });
});

test('INVITEs during a call get 486, leave nothing behind, and the next call rings again', async () => {
  const id = await far.jon.call('1101');
  await waitState('call', 'ringing');
  await phone('answer');
  await waitState('call', 'active');
  // More refusals than the library has room for sessions: a refused INVITE must not keep a place.
  for (let i = 0; i < 3; i++) {
    const since = await far.bjarni.nextSeq();
    const second = await far.bjarni.call('1101');
    const failed = await far.bjarni.waitFor('failed', { id: second }, { since });
    assert.equal(failed.status, 486);
  }
  const current = await state();
  assert.equal(current.call, 'active');
  assert.equal(current.peer, 'Jón Sigurðsson');
  await far.jon.hangup(id);
  await waitState('call', 'idle');
  assert.equal((await newRecords()).length, 1, 'refused INVITEs leave no record');

  const next = await far.bjarni.call('1101');
  await waitState('call', 'ringing');
  await far.bjarni.hangup(next);
  await waitState('call', 'idle');
});

test('INVITEs while locked for an update get 486; after unlocking they ring', async () => {
  assert.equal(await phone('lockForUpdate'), true);
  const since = await far.bjarni.nextSeq();
  const refused = await far.bjarni.call('1101');
  const failed = await far.bjarni.waitFor('failed', { id: refused }, { since });
  assert.equal(failed.status, 486);
  assert.equal((await state()).call, 'idle');
  await phone('unlockForUpdate');
  const id = await far.bjarni.call('1101');
  await waitState('call', 'ringing');
  assert.equal(await phone('lockForUpdate'), false, 'no lock while a call rings');
  await far.bjarni.hangup(id);
  await waitState('call', 'idle');
  assert.equal((await newRecords()).length, 1);
});

test('a REFER from the far end is refused and the call stays as it was', async () => {
  const { id, since } = await answeredCallFrom(far.bjarni);
  await far.bjarni.refer(id, '1103');
  const rejected = await far.bjarni.waitFor('refer-rejected', { id }, { since });
  assert.equal(rejected.status, 603);
  const unchanged = async () => {
    const current = await state();
    return current.call === 'active' && current.peer === 'Bjarni Þórsson' && current;
  };
  await holds(unchanged, 500, 'the call as it was after the refused REFER');
  await endEveryCall();
  await far.bjarni.waitFor('ended', { id }, { since });
  assert.equal((await newRecords()).length, 1);
});

test('hold and unhold through the SIP agent always end in a report, also when nothing needs sending', async () => {
  const { id, since } = await answeredCallFrom(far.bjarni);
  // The hold operations of the agent the phone runs on (the hold feature is built on them).
  const agent = (method) =>
    page.evaluate(async (m) => {
      const { manager, calls } = window.T.phone('anna');
      const count = window.T.states('anna').length;
      try {
        await manager[m](calls.main);
      } catch (error) {
        return { failed: error.message };
      }
      return { count };
    }, method);
  const reportsAfter = (count) => page.evaluate((c) => window.T.states('anna').slice(c).map((s) => s.held), count);

  const held = await agent('hold');
  const pending = await agent('hold');
  assert.equal(pending.failed, 'Beðið er svars við fyrri beiðni um bið');
  await waitState('held', true);
  await far.bjarni.waitFor('hold', { id, originator: 'remote' }, { since });
  assert.deepEqual(await reportsAfter(held.count), [true]);

  const again = await agent('hold');
  await waitInPage(page, (c) => window.T.states('anna').length > c, again.count);
  assert.deepEqual(await reportsAfter(again.count), [true], 'a hold that is already in place is reported at once');

  await agent('unhold');
  await waitState('held', false);
  await far.bjarni.waitFor('unhold', { id, originator: 'remote' }, { since });
  await endEveryCall();
});

test('the microphone is released when a call ends and when the account stops during a call', async () => {
  await bed.signIn('mic', bed.account('anna'));
  await far.bjarni.setIncoming({ mode: 'answer' });
  try {
    for (const { end, kept } of [
      { end: 'hangup', kept: 1 },
      { end: 'stop', kept: 2 },
    ]) {
      await page.evaluate(() => void window.T.phone('mic').call('1102'));
      await waitInPage(page, () => window.T.state('mic').call === 'active');
      assert.equal(await page.evaluate(() => window.T.keepMicrophone('mic')), 1, `${end}: one microphone track`);
      assert.equal((await page.evaluate(() => window.T.microphoneStates('mic'))).at(-1), 'live', end);
      await page.evaluate((e) => window.T.phone('mic')[e](), end);
      await waitInPage(page, () => window.T.state('mic').call === 'idle');
      const ended = () => page.evaluate(() => window.T.microphoneStates('mic'));
      const allEnded = (states) => states.length === kept && states.every((state) => state === 'ended');
      await until(`${end}: every microphone track ended`, ended, allEnded, 3000);
    }
  } finally {
    await far.bjarni.setIncoming({ mode: 'manual' });
  }
});

test('a call whose media dies ends as failed: the reason shown, one record, BYE to the far end', async () => {
  const { id, since } = await answeredCallFrom(far.bjarni);
  await far.bjarni.expectAudio(id);
  // The far end's media goes away without a word in SIP, as with a far end whose network fails.
  await far.bjarni.dropMedia(id);
  // The engine gives up on the media within its ICE time (about 15 s once the far end is silent).
  await waitInPage(page, () => window.T.state('anna').call === 'idle', undefined, 40000);
  assert.equal((await state()).error, 'Hljóðsamband brást; símtalinu var slitið');
  await far.bjarni.waitFor('ended', { id, originator: 'remote' }, { since });
  assert.equal((await newRecords()).length, 1);
});

test('a call whose media never connects ends as failed once its time is up, placed or answered', async () => {
  // The far end offers no ICE candidate: the engine keeps checking for ever and never reports the media as failed.
  await far.unreachable.setIncoming({ mode: 'answer' });
  const cases = {
    placed: async (since) => {
      await phone('call', '5551203');
      const { id } = await far.unreachable.waitForIncoming({ since });
      await waitState('call', 'active');
      return id;
    },
    answered: async () => (await answeredCallFrom(far.unreachable)).id,
  };
  for (const [how, establish] of Object.entries(cases)) {
    recordsBefore = (await page.evaluate(() => window.T.records('anna'))).length;
    const since = await far.unreachable.nextSeq();
    const id = await establish(since);
    const answeredAt = Date.now();
    assert.equal(await page.evaluate(() => window.T.keepMicrophone('anna')), 1, how);
    assert.notEqual((await page.evaluate(() => window.T.media('anna'))).connectionState, 'connected', how);
    await waitInPage(page, () => window.T.state('anna').call === 'idle', undefined, 40000);
    const lasted = Date.now() - answeredAt;
    assert.ok(lasted > 15000, `${how}: ended ${lasted} ms after the answer, before its media had its time`);
    assert.equal((await state()).error, 'Hljóðsamband brást; símtalinu var slitið', how);
    await far.unreachable.waitFor('ended', { id, originator: 'remote' }, { since });
    assert.equal((await newRecords()).length, 1, how);
    const microphones = await page.evaluate(() => window.T.microphoneStates('anna'));
    assert.ok(microphones.every((track) => track === 'ended'), `${how}: microphone ${microphones.join(', ')}`);
  }
});
