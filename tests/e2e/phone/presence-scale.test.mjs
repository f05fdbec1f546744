// Colleague presence at the size of an organisation: 200 made-up colleagues (two numbers each) besides the four of
// users.json, watched by the real Phone through the test PBX, and a PBX that loses every subscription. Counts, not
// timings, are asserted; bench/presence-scale.mjs measures the time.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { loadUsers, withGeneratedStaff } from '../../../testbed/lib/users.mjs';
import { startPhoneBed, until } from '../support/phone-harness.mjs';

const colleagues = 200;
/** The PBX grants 10 s subscriptions, so the phone refreshes every 5 s. */
const grantedSeconds = 10;

let bed;
let numbers;

before(async () => {
  bed = await startPhoneBed({
    farEnds: true,
    testbed: {
      users: withGeneratedStaff(loadUsers(), colleagues),
      presence: { maxExpires: grantedSeconds, idleDocuments: true },
    },
  });
  const config = bed.testbed.configFor('anna');
  numbers = config.directory.flatMap((entry) => [entry.extension, entry.softphone]);
  await bed.signIn('me', { ...bed.account('anna'), contacts: config.directory });
});

after(async () => {
  await bed?.close();
});

/** The phone's line state of every watched number that has one. */
const numberStates = () =>
  bed.page.evaluate((all) => {
    const watch = window.T.phone('me').presenceWatch;
    return Object.fromEntries(all.filter((n) => watch.stateOf(n)).map((n) => [n, watch.stateOf(n)]));
  }, numbers);

/**
 * The subscriptions the phone opened (SUBSCRIBEs without To tag; a digest challenge repeats one with the same
 * Call-ID), as the Call-IDs per watched number.
 */
function initialSubscribes(since = 0) {
  const byNumber = new Map();
  for (const { time, dir, text } of bed.testbed.sipTrace()) {
    if (time < since || dir !== 'in' || !text.startsWith('SUBSCRIBE ')) continue;
    if (!/^(From|f):[^\r\n]*sip:1101@/im.test(text) || /^(To|t):[^\r\n]*;tag=/im.test(text)) continue;
    const number = /^SUBSCRIBE sip:([^@]+)@/.exec(text)[1];
    const callIds = byNumber.get(number) ?? new Set();
    callIds.add(/^(Call-ID|i):\s*(\S+)/im.exec(text)[2]);
    byNumber.set(number, callIds);
  }
  return byNumber;
}

/** Numbers whose subscription sent the phone a NOTIFY after `since`, which the phone answered 200. */
function notifiedSince(since) {
  const answered = new Set();
  const trace = bed.testbed.sipTrace().filter((m) => m.time >= since);
  for (const { dir, text } of trace) {
    if (dir !== 'in' || !text.startsWith('SIP/2.0 200') || !/^CSeq:\s*\d+ NOTIFY/im.test(text)) continue;
    answered.add(/^(Call-ID|i):\s*(\S+)/im.exec(text)[2]);
  }
  const numbersOf = new Set();
  for (const { dir, text } of trace) {
    if (dir !== 'out' || !text.startsWith('NOTIFY ')) continue;
    const callId = /^(Call-ID|i):\s*(\S+)/im.exec(text)[2];
    const from = /^(From|f):[^\r\n]*sip:([^@;>]+)@/im.exec(text)?.[2];
    if (from && answered.has(callId)) numbersOf.add(from);
  }
  return numbersOf;
}

test('200 colleagues: each number is subscribed once and every colleague reaches a known line state', async () => {
  assert.equal(numbers.length, 2 * (colleagues + 4));
  const states = await until(
    'a state for every number',
    numberStates,
    (known) => numbers.every((n) => known[n] === 'idle'),
    60000,
  );
  assert.equal(Object.keys(states).length, numbers.length);
  const presence = (await bed.page.evaluate(() => window.T.state('me'))).presence;
  assert.equal(Object.keys(presence).length, colleagues + 4);
  assert.ok(Object.values(presence).every((state) => state === 'idle'), JSON.stringify(presence).slice(0, 200));
  const subscribes = initialSubscribes();
  assert.equal(subscribes.size, numbers.length, 'every number subscribed');
  const counts = [...subscribes.values()].map((callIds) => callIds.size);
  assert.deepEqual([...new Set(counts)], [1], 'no number had to be subscribed again');
});

test('the PBX loses every subscription (refreshes answered 481): the phone subscribes again, and none is lost', async () => {
  const far = await bed.registerFarEnds({ desk: '1002', jon: '5551201' });
  const dropAt = Date.now();
  await bed.testbed.rpc('htable.seti', 'testbed', 'refresh_481', '1');
  try {
    // Each refresh (every 5 s) is refused: every number must be subscribed anew in a new dialog.
    await until('every number subscribed again', () => initialSubscribes(dropAt).size, (n) => n === numbers.length, 30000);
  } finally {
    await bed.testbed.rpc('htable.seti', 'testbed', 'refresh_481', '0');
  }
  const healedAt = Date.now();
  // A whole refresh period later, every number's subscription is alive: its NOTIFYs come and are answered.
  const alive = await until(
    'every subscription alive',
    () => notifiedSince(healedAt + 1000),
    (seen) => numbers.every((n) => seen.has(n)),
    3 * grantedSeconds * 1000,
  );
  assert.equal(numbers.filter((n) => !alive.has(n)).length, 0);
  // And the line states still follow calls.
  const since = await far.desk.nextSeq();
  const call = await far.jon.call('1002');
  await far.desk.waitForIncoming({ since });
  await until('ringing', () => bed.page.evaluate(() => window.T.state('me').presence['1002']), (s) => s === 'ringing');
  await far.jon.hangup(call);
  await until('idle', () => bed.page.evaluate(() => window.T.state('me').presence['1002']), (s) => s === 'idle');
});
