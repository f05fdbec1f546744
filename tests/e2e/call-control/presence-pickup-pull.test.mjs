// Colleague presence, directed pickup and pulled calls of the real Phone, through the test PBX with sip.js far ends.
import assert from 'node:assert/strict';
import { after, afterEach, before, test } from 'node:test';
import { isDeepStrictEqual } from 'node:util';
import { sipRequests, startSignedInBed, until } from '../support/phone-harness.mjs';
import { keeps } from '../support/poll.mjs';
import { Sip } from '../support/scripted-pbx.mjs';

let bed;
let phone;
let far;

before(async () => {
  // Bjarni's desk number and his second number, and two outside callers
  bed = await startSignedInBed({ farEnds: { desk: '1002', soft: '1102', jon: '5551201', katrin: '5551202' } });
  ({ phone, far } = bed);
});

after(async () => {
  await bed?.close();
});

afterEach(async () => {
  await phone.settle();
});

const bjarni = () => bed.config.directory.find((entry) => entry.extension === '1002');
const presenceOf = async (extension) => (await phone.state()).presence[extension];
const waitPresence = (extension, wanted, ms) =>
  until(`presence of ${extension} = ${wanted}`, () => presenceOf(extension), (value) => value === wanted, ms);

/**
 * Whether the phone has answered 200 to a NOTIFY sent since `since` (Date.now()) that told it of a dialog of
 * `number` in `state`: once it has, what that NOTIFY could change in the presence has been published.
 */
function phoneWasTold(number, state, since) {
  const trace = bed.testbed
    .sipTrace()
    .filter((m) => m.time >= since)
    .map((m) => ({ dir: m.dir, sip: new Sip(m.text) }));
  const same = (a, b) => a.header('call-id') === b.header('call-id') && a.header('cseq') === b.header('cseq');
  return trace.some(
    ({ dir, sip: notify }) =>
      dir === 'out' &&
      notify.method === 'NOTIFY' &&
      notify.text.includes(`entity="sip:${number}@`) &&
      notify.text.includes(`<state>${state}</state>`) &&
      trace.some((answer) => answer.dir === 'in' && answer.sip.status === 200 && same(answer.sip, notify)),
  );
}

/** The values a colleague's presence took in the published records since `from`, without repeats. */
async function presenceHistory(extension, from) {
  const seen = [];
  for (const state of (await phone.states()).slice(from)) {
    const value = state.presence[extension];
    if (value !== undefined && value !== seen.at(-1)) seen.push(value);
  }
  return seen;
}

test('a colleague called at the desk shows ringing, then busy, then idle', async () => {
  const from = (await phone.states()).length;
  const since = await far.desk.nextSeq();
  const call = await far.jon.call('1002');
  const incoming = await far.desk.waitForIncoming({ since });
  await waitPresence('1002', 'ringing');
  await far.desk.answer(incoming.id);
  await waitPresence('1002', 'busy');
  await far.jon.hangup(call);
  await waitPresence('1002', 'idle');
  assert.deepEqual((await presenceHistory('1002', from)).slice(-3), ['ringing', 'busy', 'idle']);
});

test("a colleague's second number counts: it rings, and busy on either number wins over ringing", async () => {
  const deskSince = await far.desk.nextSeq();
  const softSince = await far.soft.nextSeq();
  const toSoft = await far.katrin.call('1102');
  const softIncoming = await far.soft.waitForIncoming({ since: softSince });
  await waitPresence('1002', 'ringing');
  await far.soft.answer(softIncoming.id);
  await waitPresence('1002', 'busy');
  // The desk rings while the second number talks: the colleague stays busy.
  const from = (await phone.states()).length;
  const deskRings = Date.now();
  const toDesk = await far.jon.call('1002');
  await far.desk.waitForIncoming({ since: deskSince });
  await until('the phone told that the desk rings', () => phoneWasTold('1002', 'early', deskRings), Boolean);
  const shown = await presenceHistory('1002', from);
  assert.ok(!shown.includes('ringing'), `shown while the desk rang: ${JSON.stringify(shown)}`);
  assert.equal(await presenceOf('1002'), 'busy');
  await far.katrin.hangup(toSoft);
  await waitPresence('1002', 'ringing');
  await far.jon.hangup(toDesk);
  await waitPresence('1002', 'idle');
});

test('a lost connection empties the presence; the subscriptions are made anew once registered again', async () => {
  await waitPresence('1002', 'idle');
  const subscribesBefore = sipRequests(bed.testbed, 'SUBSCRIBE', '1101').length;
  const from = (await phone.states()).length;
  const cut = await bed.page.evaluate(() => window.T.cutConnections());
  assert.equal(cut, 1);
  const emptied = (s) => s.registration !== 'registered' && Object.keys(s.presence).length === 0;
  // The reconnection may be back within one poll: look through every published record since the cut.
  await until('presence emptied', phone.states, (states) => states.slice(from).some(emptied));
  await phone.waitState('registered again', (s) => s.registration === 'registered', 15000);
  const subscribes = () => sipRequests(bed.testbed, 'SUBSCRIBE', '1101').length;
  await until('new SUBSCRIBEs', subscribes, (n) => n >= subscribesBefore + 8);
  const since = await far.desk.nextSeq();
  const call = await far.jon.call('1002');
  await far.desk.waitForIncoming({ since });
  await waitPresence('1002', 'ringing');
  await far.jon.hangup(call);
  await waitPresence('1002', 'idle');
});

for (const [number, label] of [
  ['1002', 'desk'],
  ['1102', 'second'],
]) {
  test(`pickup by ** of a call ringing at the colleague's ${label} number connects us to the caller`, async () => {
    const target = number === '1002' ? far.desk : far.soft;
    const since = await target.nextSeq();
    const jonSince = await far.jon.nextSeq();
    const call = await far.jon.call(number);
    const ringing = await target.waitForIncoming({ since });
    await waitPresence('1002', 'ringing');
    const from = (await phone.states()).length;
    await phone.do('pickup', bjarni());
    // The PBX hands our ** call to the caller, who answers it: nothing to press here.
    await phone.waitState('active', (s) => s.call === 'active');
    assert.equal((await phone.state()).peer, `**${number}`);
    const calls = (await phone.states()).slice(from).map((s) => s.call);
    assert.ok(!calls.includes('ringing'), calls.join(' '));
    const invites = sipRequests(bed.testbed, 'INVITE', '1101').map((m) => m.text.split('\r\n')[0]);
    assert.ok(invites.some((line) => line.startsWith(`INVITE sip:**${number}@`)), invites.join('\n'));
    const taken = await far.jon.waitFor('picked-up', { id: call }, { since: jonSince });
    await far.jon.waitFor('confirmed', { id: taken.by }, { since: jonSince });
    await far.jon.expectAudio(taken.by);
    const first = await phone.media();
    const heard = await phone.heard();
    const second = await phone.media();
    assert.equal(second.connectionState, 'connected');
    assert.ok(second.packetsReceived - first.packetsReceived >= 20, JSON.stringify({ first, second }));
    assert.ok(heard > 1e-4, `the caller is heard: ${heard}`);
    // The colleague's phone stops ringing: the call was answered elsewhere.
    const ended = await target.waitFor('failed', { id: ringing.id }, { since });
    assert.equal(ended.method, 'CANCEL');
    assert.match(ended.headers.Reason ?? '', /^SIP\s*;\s*cause=200\s*;\s*text="Call completed elsewhere"$/);
    await phone.do('hangup');
    await phone.waitState('idle', (s) => s.call === 'idle');
    await far.jon.waitFor('ended', { id: taken.by }, { since: jonSince });
  });
}

test('a pulled call is answered by itself within the window, with audio both ways', async () => {
  const since = await far.katrin.nextSeq();
  await phone.do('expectPull', 'q-77');
  const from = (await phone.rendered()).length;
  const call = await far.katrin.call('1101', { headers: ['X-Softphone-Pull:  q-77 '] });
  await phone.waitState('active without a press', (s) => s.call === 'active');
  await far.katrin.waitFor('confirmed', { id: call }, { since });
  await far.katrin.expectAudio(call);
  const first = await phone.media();
  const heard = await phone.heard();
  const second = await phone.media();
  assert.ok(second.packetsReceived - first.packetsReceived >= 20, JSON.stringify({ first, second }));
  assert.ok(heard > 1e-4, `the caller is heard: ${heard}`);
  // No view ever saw it ringing unanswered.
  const rendered = (await phone.rendered()).slice(from);
  const seen = rendered.map((s) => [s.call, s.answering]);
  assert.ok(seen.every(([call, answering]) => call !== 'ringing' || answering), JSON.stringify(seen));
  await far.katrin.hangup(call);
  await phone.waitState('idle', (s) => s.call === 'idle');
});

for (const [name, expected, header, lateMs] of [
  ['after the window', 'q-78', 'q-78', 20001],
  ['with another id', 'q-79', 'Q-79', 0],
]) {
  test(`a pulled call ${name} rings and waits for the user`, async () => {
    const since = await far.katrin.nextSeq();
    await phone.do('expectPull', expected);
    await bed.page.evaluate((ms) => window.T.advanceClock(ms), lateMs);
    const call = await far.katrin.call('1101', { headers: [`X-Softphone-Pull: ${header}`] });
    await phone.waitState('ringing', (s) => s.call === 'ringing');
    // A pull the phone takes for its own is answered as soon as it rings: this one keeps ringing.
    await keeps('the call ringing, not answered', phone.state, (s) => s.call === 'ringing' && !s.answering, 1500);
    const events = await far.katrin.events();
    assert.ok(!events.some((e) => e.seq >= since && e.type === 'confirmed' && e.id === call));
    await phone.do('hangup');
    await far.katrin.waitFor('failed', { id: call }, { since });
    await phone.waitState('idle', (s) => s.call === 'idle');
  });
}

test('ending the watch of every colleague unsubscribes each number and keeps the last published map', async () => {
  // The calls of the tests before have ended by now, but their last line-state NOTIFYs may still be on the way:
  // the map to keep is the one once none of them rings any more.
  const before = await until(
    'no colleague ringing after the calls before',
    async () => (await phone.state()).presence,
    (presence) => !Object.values(presence).includes('ringing'),
  );
  const unsubscribes = () =>
    sipRequests(bed.testbed, 'SUBSCRIBE', '1101').filter((m) => /^Expires:\s*0\r?$/im.test(m.text)).length;
  const unsubscribesBefore = unsubscribes();
  await phone.do('start', { ...bed.options, contacts: [] });
  await until('a SUBSCRIBE with Expires 0 for every number', unsubscribes, (n) => n >= unsubscribesBefore + 8);
  const since = await far.desk.nextSeq();
  const call = await far.jon.call('1002');
  await far.desk.waitForIncoming({ since });
  // Nothing can prove a NOTIFY will never come: the map is watched over a second from the ringing desk.
  await keeps('the last published map', phone.state, (s) => isDeepStrictEqual(s.presence, before), 1000);
  await far.jon.hangup(call);
});
