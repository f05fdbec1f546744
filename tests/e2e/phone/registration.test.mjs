// Registration of the real Phone against the test PBX: success, refusal, back-off after 503, recovery after the
// PBX restarts, and un-registration on stop.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { startKamailio } from '../../../testbed/lib/kamailio.mjs';
import { startPhoneBed, until, waitInPage } from '../support/phone-harness.mjs';
import { startRegisterRelay } from '../support/register-relay.mjs';

let bed;
let page;

before(async () => {
  bed = await startPhoneBed({ query: '?chromium102' });
  page = bed.page;
});

after(async () => {
  await bed?.close();
});

const registration = (name) => page.evaluate((n) => window.T.state(n).registration, name);
const registrations = (name) => page.evaluate((n) => window.T.states(n).map((s) => s.registration), name);

/** Contacts the PBX holds for an address of record. */
async function contactsOf(number) {
  const dump = await bed.testbed.rpc('ul.dump');
  const aor = new RegExp(`AoR: ${number}(@\\S+)?\\s*$`, 'm');
  if (!aor.test(dump)) return 0;
  const section = dump.split(/(?=AoR: )/).find((part) => aor.test(part)) ?? '';
  return (section.match(/Contact: /g) ?? []).length;
}

/**
 * Starts a phone on the account of `login`, through a relay that answers the first REGISTERs with `answers`.
 * @param {string} name
 * @param {string} login
 * @param {{ changes?: object, answers?: any[] }} [options]
 */
async function startRelayed(name, login, { changes = {}, answers = [] } = {}) {
  const relay = await startRegisterRelay(bed.testbed.urls.wsDirect);
  for (const answer of answers) relay.answerNext(.../** @type {[number, string, string[]?]} */ (answer));
  await page.evaluate(([n, options]) => window.T.create(n) ?? window.T.start(n, options), [
    name,
    { ...bed.account(login), wsUrl: relay.url, domain: bed.testbed.domain, ...changes },
  ]);
  return relay;
}

test('registers over wss with the account from the configuration service, and stop un-registers it', async () => {
  await bed.signIn('anna', bed.account('anna'));
  assert.deepEqual(await registrations('anna'), ['connecting', 'registered']);
  await until('the PBX to hold the contact', () => contactsOf('1101'), (count) => count === 1);

  await page.evaluate(() => window.T.phone('anna').stop());
  assert.equal(await registration('anna'), 'offline');
  await until('the PBX to drop the contact', () => contactsOf('1101'), (count) => count === 0, 5000);
});

test('a refusal (401, 403, 404) is final: failed, registration-refused, and no further REGISTER', async () => {
  const challenge = [401, 'Unauthorized', ['WWW-Authenticate: Digest realm="pbx.test", nonce="relay1", qop="auth"']];
  const cases = [
    // The library answers one digest challenge itself; a second 401 means the credentials were refused.
    { name: 'r401', login: 'bjarni', answers: [challenge, challenge] },
    { name: 'r403', login: 'gudrun', changes: { password: 'wrong' } },
    { name: 'r404', login: 'dadi', answers: [[404, 'Not Found']] },
  ];
  const relays = [];
  for (const c of cases) {
    relays.push(await startRelayed(c.name, c.login, { changes: c.changes, answers: c.answers }));
  }
  try {
    for (const c of cases) {
      await waitInPage(page, (n) => window.T.state(n).registration === 'failed', c.name);
      const state = await page.evaluate((n) => window.T.state(n), c.name);
      assert.equal(state.problem, 'registration-refused', c.name);
    }
    const answered = relays.map((r) => r.registers.map((register) => register.answeredBy));
    assert.deepEqual(answered, [['relay 401', 'relay 401'], ['pbx', 'pbx'], ['relay 404']]);
    const counts = relays.map((r) => r.registers.length);
    // Longer than the library's own retry after an unregistration (3 to 6 s) and the first back-off (5 s).
    await new Promise((resolve) => setTimeout(resolve, 7000));
    assert.deepEqual(relays.map((r) => r.registers.length), counts, 'nothing more is sent after a refusal');
    for (const c of cases) assert.equal(await registration(c.name), 'failed');
  } finally {
    for (const c of cases) await page.evaluate((n) => window.T.phone(n).stop(), c.name);
    for (const relay of relays) await relay.close();
  }
});

test('503 with Retry-After waits as asked, then the back-off doubles, then it registers', async () => {
  const relay = await startRelayed('busy', 'anna', {
    answers: [
      [503, 'Service Unavailable', ['Retry-After: 7']],
      [503, 'Service Unavailable'],
    ],
  });
  try {
    await waitInPage(page, () => window.T.state('busy').registration === 'registered', undefined, 30000);
    const [first, second, third] = relay.registers;
    assert.deepEqual(
      relay.registers.slice(0, 3).map((r) => r.answeredBy),
      ['relay 503', 'relay 503', 'pbx'],
    );
    const waits = [second.time - first.time, third.time - second.time];
    // 7 s from Retry-After; then the doubled back-off, 10 s. The library's own 3–6 s retries stay quiet.
    assert.ok(Math.abs(waits[0] - 7000) < 800, `first wait ${waits[0]} ms`);
    assert.ok(Math.abs(waits[1] - 10000) < 800, `second wait ${waits[1]} ms`);
    const seen = await registrations('busy');
    assert.deepEqual([...new Set(seen)], ['connecting', 'offline', 'registered']);
    assert.equal(seen.at(-1), 'registered');
  } finally {
    await page.evaluate(() => window.T.phone('busy').stop());
    await relay.close();
  }
});

test('the PBX stopped and started again: connecting meanwhile (never offline), then registered by itself', async () => {
  await bed.signIn('restart', bed.account('anna'));
  const before = (await registrations('restart')).length;

  const kamailio = bed.testbed.pids().find((p) => p.name === 'kamailio');
  process.kill(kamailio.pid, 'SIGTERM');
  await waitInPage(page, () => window.T.state('restart').registration !== 'registered');
  const state = await page.evaluate(() => window.T.state('restart'));
  assert.equal(state.registration, 'connecting');
  assert.match(state.error, /^Tenging við símstöð rofnaði: /);
  // A reconnection attempt or two fail while the PBX is down.
  await new Promise((resolve) => setTimeout(resolve, 1500));
  const again = await startKamailio({
    runDir: bed.testbed.runDir,
    users: bed.testbed.users,
    ip: '127.0.0.1',
    sipPort: 5060,
    wsPort: 8080,
  });
  try {
    await waitInPage(page, () => window.T.state('restart').registration === 'registered', undefined, 20000);
    const seen = (await registrations('restart')).slice(before);
    assert.ok(!seen.includes('offline'), `never offline: ${seen}`);
    assert.deepEqual(seen, ['connecting', 'registered']);
    assert.equal((await page.evaluate(() => window.T.state('restart'))).error, undefined);
  } finally {
    await page.evaluate(() => window.T.phone('restart').stop());
    await again.child.stop();
  }
});
