// Blind and attended transfer, consult and its cancellation, and a failed transfer, with the real Phone through the
// test PBX and sip.js far ends. After a REFER the phone waits for the far end to end the call, which it does, as a
// desk phone does, once the target has answered.
import assert from 'node:assert/strict';
import { after, afterEach, before, test } from 'node:test';
import { sipRequests, sleep, startSignedInBed } from '../support/phone-harness.mjs';

let bed;
let phone;
let far;

const answering = { incoming: { mode: 'answer' } };

before(async () => {
  bed = await startSignedInBed({
    farEnds: {
      bjarni: ['1102', answering],
      gudrun: ['1103', answering],
      dadi: ['1104', answering],
      jon: '5551201',
      katrin: '5551202',
    },
  });
  ({ phone, far } = bed);
});

after(async () => {
  await bed?.close();
});

afterEach(async () => {
  await phone.settle();
});

/** Energy a far end received on a call over `ms`. */
async function farHeard(fe, id, ms = 1500) {
  const before = await fe.stats(id);
  await sleep(ms);
  const after = await fe.stats(id);
  return after.totalAudioEnergy - before.totalAudioEnergy;
}

/** The phone calls a far end that answers; yields the far end's id of the call once audio flows. */
async function callTo(fe, number) {
  const since = await fe.nextSeq();
  await phone.do('call', number);
  const incoming = await fe.waitForIncoming({ since });
  await phone.waitState('active', (s) => s.call === 'active');
  await fe.expectAudio(incoming.id);
  return incoming.id;
}

/** A far end calls the phone, which answers; yields the far end's id of the call once audio flows. */
async function callFrom(fe) {
  const id = await fe.call('1101');
  await phone.waitState('ringing', (s) => s.call === 'ringing');
  await phone.do('answer');
  await phone.waitState('active', (s) => s.call === 'active');
  await fe.waitFor('confirmed', { id });
  await fe.expectAudio(id);
  return id;
}

/** Holds the main call and places the consult leg to `number`, which `fe` answers. */
async function consultWith(fe, number) {
  const since = await fe.nextSeq();
  await phone.do('consult', number);
  const incoming = await fe.waitForIncoming({ since });
  await phone.waitState('consult answered', (s) => s.consult?.answered === true);
  await fe.expectAudio(incoming.id);
  return incoming.id;
}

const byesFromPhone = () => sipRequests(bed.testbed, 'BYE', '1101').length;
/** A far end sent the phone a NOTIFY saying that the transferred call was answered. */
const outcomeNotified = (number) =>
  sipRequests(bed.testbed, 'NOTIFY', number).some((m) => /^SIP\/2\.0 200/m.test(m.text.split('\r\n\r\n')[1] ?? ''));

test('blind transfer connects the far end to the target, which then ends our leg by itself', async () => {
  const original = await callTo(far.bjarni, '1102');
  const byes = byesFromPhone();
  const since = await far.bjarni.nextSeq();
  const gudrunSince = await far.gudrun.nextSeq();
  await phone.do('transfer', '1103');
  const refer = await far.bjarni.waitFor('refer', { id: original }, { since });
  assert.match(refer.referTo, /sip:1103@pbx\.test/);
  const moved = await far.bjarni.waitFor('transfer-call', { from: original }, { since });
  const arrived = await far.gudrun.waitForIncoming({ since: gudrunSince });
  assert.equal(arrived.from, '1102');
  await far.bjarni.waitFor('confirmed', { id: moved.id }, { since });
  // Our leg ends from the far end's side: the phone sends no BYE and shows no failure.
  await phone.waitState('our leg ended', (s) => s.call === 'idle');
  assert.equal((await phone.state()).problem, undefined);
  assert.equal(byesFromPhone(), byes);
  assert.equal((await far.bjarni.waitFor('ended', { id: original }, { since })).originator, 'local');
  assert.ok(outcomeNotified('1102'), 'the far end told the phone the outcome');
  await far.bjarni.expectAudio(moved.id);
  await far.gudrun.expectAudio(arrived.id);
  await far.bjarni.hangup(moved.id);
});

test('attended transfer after a consult joins the two far ends with Replaces; both of our legs end', async () => {
  const original = await callFrom(far.jon);
  const jonSince = await far.jon.nextSeq();
  const consultLeg = await consultWith(far.gudrun, '1103');
  assert.deepEqual(await phone.state().then((s) => [s.held, s.muted, s.consult.peer]), [true, false, '1103']);
  const gudrunSince = await far.gudrun.nextSeq();
  const byes = byesFromPhone();
  await phone.do('completeTransfer');
  const refer = await far.jon.waitFor('refer', { id: original }, { since: jonSince });
  assert.match(decodeURIComponent(refer.referTo), /Replaces=/i);
  const moved = await far.jon.waitFor('transfer-call', { from: original }, { since: jonSince });
  const replacing = await far.gudrun.waitFor('incoming', (e) => e.from === '5551201', { since: gudrunSince });
  assert.ok(replacing.headers.Replaces, 'the INVITE names the consult dialog');
  await far.jon.waitFor('confirmed', { id: moved.id }, { since: jonSince });
  // The target ends the replaced consult leg, the caller the original call; the phone sends no BYE.
  await far.gudrun.waitFor('ended', { id: consultLeg }, { since: gudrunSince });
  await far.jon.waitFor('ended', { id: original }, { since: jonSince });
  await phone.waitState('idle', (s) => s.call === 'idle' && s.consult === undefined);
  assert.equal((await phone.state()).problem, undefined);
  assert.equal(byesFromPhone(), byes);
  assert.ok(outcomeNotified('5551201'), 'the caller told the phone the outcome');
  await far.jon.expectAudio(moved.id);
  await far.gudrun.expectAudio(replacing.id);
  await far.jon.hangup(moved.id);
});

test('a cancelled consult returns to the held call, which keeps its mute state', async () => {
  const original = await callFrom(far.katrin);
  await phone.do('toggleMute');
  const katrinSince = await far.katrin.nextSeq();
  const consultLeg = await consultWith(far.dadi, '1104');
  assert.deepEqual(await phone.state().then((s) => [s.held, s.muted]), [true, false]);
  const dadiSince = await far.dadi.nextSeq();
  await phone.do('cancelConsult');
  await far.dadi.waitFor('ended', { id: consultLeg }, { since: dadiSince });
  const state = await phone.state();
  assert.deepEqual(
    [state.call, state.held, state.muted, state.consult, state.problem],
    ['active', false, true, undefined, undefined],
  );
  await far.katrin.waitFor('reinvite', (e) => e.id === original && /a=sendrecv/.test(e.sdp), { since: katrinSince });
  assert.ok((await phone.heard()) > 1e-4, 'the phone hears the caller again');
  assert.ok((await farHeard(far.katrin, original)) < 0.002, 'the caller still hears nothing: the call stays muted');
  await phone.do('toggleMute');
  assert.ok((await farHeard(far.katrin, original)) > 0.01, 'unmuted, the caller hears the phone');
  await far.katrin.hangup(original);
});

test('a transfer to a number that cannot be reached gives transfer-failed and the call goes on', async () => {
  const original = await callTo(far.bjarni, '1102');
  const since = await far.bjarni.nextSeq();
  await phone.do('transfer', '1004');
  const failed = await far.bjarni.waitFor('transfer-call', { from: original }, { since });
  await far.bjarni.waitFor('failed', { id: failed.id }, { since });
  await phone.waitState('transfer-failed', (s) => s.problem === 'transfer-failed');
  assert.equal((await phone.state()).call, 'active');
  assert.ok((await farHeard(far.bjarni, original)) > 0.01, 'the call still carries audio');
  await phone.do('hangup');
  await phone.waitState('idle', (s) => s.call === 'idle');
});
