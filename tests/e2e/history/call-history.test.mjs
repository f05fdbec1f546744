// The call history in Chromium with a real Phone: real calls through the test PBX (sip.js far ends) of each outcome
// leave the right record, stored and shown; the limit, call back, clear, and damaged stored data.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { after, afterEach, before, test } from 'node:test';
import { sleep, startSignedInBed, until, within } from '../support/phone-harness.mjs';

const shots = new URL('../../../test-artifacts/screenshots/', import.meta.url).pathname;

let bed;
let page;
let phone;
let far;
let testbed;

before(async () => {
  bed = await startSignedInBed({
    page: './queues-page.tsx',
    farEnds: { jon: '5551201', katrin: '5551202', desk: '1002' },
  });
  ({ page, phone, far, testbed } = bed);
  await bed.browser.context.addCookies([testbed.createSession('anna')]);
  await page.setViewportSize({ width: 660, height: 560 });
  await mount();
  mkdirSync(shots, { recursive: true });
});

after(async () => {
  await bed?.close();
});

afterEach(async () => {
  await phone.settle();
  testbed.queues.clearCalls();
});

/** Mounts the views anew, which reloads the stored history. */
const mount = () => page.evaluate((contacts) => window.V.mount('me', contacts), bed.config.directory);
const stored = () => page.evaluate(() => JSON.parse(localStorage.getItem('softphone.history') ?? 'null'));
const store = (text) => page.evaluate((t) => localStorage.setItem('softphone.history', t), text);
const shownRows = () =>
  page.$$eval('main.history li', (items) =>
    items.map((li) => ({
      outcome: li.className,
      direction: li.querySelector('.direction').title,
      name: li.querySelector('.name').textContent,
      detail: li.querySelector('.detail').textContent,
      canCall: !li.querySelector('button').disabled,
    })),
  );
const idle = () => phone.waitState('idle', (s) => s.call === 'idle');
const ringing = () => phone.waitState('ringing', (s) => s.call === 'ringing');
const active = () => phone.waitState('active', (s) => s.call === 'active');

/** An incoming call from a far end; the far end's call id. */
async function callIn(from) {
  const id = await far[from].call('1101');
  await ringing();
  return id;
}

/** An outgoing call to a far end, once it rings there. */
async function callOut(to) {
  const since = await far[to].nextSeq();
  await phone.start('call', far[to].number);
  return (await far[to].waitForIncoming({ since })).id;
}

const outcomes = [
  {
    what: 'an incoming call answered and ended by the caller',
    async run() {
      const id = await callIn('jon');
      await phone.do('answer');
      await active();
      await sleep(2200);
      await far.jon.hangup(id);
    },
    record: { number: '5551201', name: 'Jón Sigurðsson', direction: 'in', outcome: 'answered' },
    talk: [2, 3],
  },
  {
    what: 'an incoming call the caller gave up on',
    async run() {
      await far.jon.hangup(await callIn('jon'));
    },
    record: { number: '5551201', name: 'Jón Sigurðsson', direction: 'in', outcome: 'missed', seconds: 0 },
  },
  {
    what: 'an incoming call declined here',
    async run() {
      await callIn('katrin');
      await phone.do('hangup');
    },
    record: { number: '5551202', name: 'Katrín Einarsdóttir', direction: 'in', outcome: 'missed', seconds: 0 },
  },
  {
    what: 'an incoming call a colleague picked up',
    async run() {
      await callIn('jon');
      const picked = await far.desk.pickup('1101');
      await idle();
      await far.desk.hangup(picked);
    },
    record: { number: '5551201', name: 'Jón Sigurðsson', direction: 'in', outcome: 'elsewhere', seconds: 0 },
  },
  {
    what: 'an outgoing call answered and ended here',
    async run() {
      await far.katrin.setIncoming({ mode: 'answer' });
      await callOut('katrin');
      await active();
      await sleep(1200);
      await phone.do('hangup');
      await far.katrin.setIncoming({ mode: 'manual' });
    },
    record: { number: '5551202', direction: 'out', outcome: 'answered' },
    talk: [1, 2],
  },
  {
    what: 'an outgoing call cancelled before an answer',
    async run() {
      await callOut('katrin');
      await sleep(300);
      await phone.do('hangup');
    },
    record: { number: '5551202', direction: 'out', outcome: 'no-answer', seconds: 0 },
  },
  {
    what: 'an outgoing call the far end refused',
    async run() {
      await far.katrin.setIncoming({ mode: 'reject', status: 486 });
      await phone.start('call', '5551202');
      await far.katrin.waitForIncoming({});
      await idle();
      await far.katrin.setIncoming({ mode: 'manual' });
    },
    record: { number: '5551202', direction: 'out', outcome: 'no-answer', seconds: 0 },
  },
  {
    what: 'a queued call pulled to this phone',
    async run() {
      const waiting = far.jon.waitInQueue(testbed, 'thjonusta', { name: 'Jón Sigurðsson' });
      const button = 'aside.queues li button:not([disabled])';
      await page.waitForSelector(button, { timeout: 10000 });
      await page.click(button);
      const id = await within(waiting.pulled, 15000, 'the pulled call');
      await active();
      await sleep(1200);
      await far.jon.hangup(id);
    },
    record: { number: '5551201', name: 'Jón Sigurðsson', direction: 'in', outcome: 'answered' },
    talk: [1, 2],
  },
];

for (const { what, run, record, talk } of outcomes) {
  test(`${what} is recorded as ${record.outcome}`, async () => {
    const before = (await stored()) ?? [];
    const startedBefore = Date.now();
    await run();
    await idle();
    const after = await until('a new record', stored, (list) => list?.length === before.length + 1);
    const newest = after[0];
    const keys = ['number', ...('name' in record ? ['name'] : []), 'direction', 'outcome', 'at', 'seconds'];
    assert.deepEqual(Object.keys(newest), keys);
    const { at, seconds, ...fields } = newest;
    const { seconds: noTalk, ...expected } = record;
    assert.deepEqual(fields, expected);
    assert.ok(at >= startedBefore - 1000 && at <= Date.now(), `at ${at}`);
    if (talk) assert.ok(seconds >= talk[0] && seconds <= talk[1], `talk ${seconds}`);
    else assert.equal(seconds, noTalk);
    assert.deepEqual(after.slice(1), before);
    const [row] = await shownRows();
    assert.equal(row.outcome, record.outcome);
    assert.equal(row.direction, record.direction === 'in' ? 'Innhringing' : 'Úthringing');
  });
}

test('the history view lists the calls newest first with names, times and outcomes', async () => {
  const rows = await shownRows();
  assert.deepEqual(
    rows.map((r) => r.outcome),
    outcomes.map(({ record }) => record.outcome).reverse(),
  );
  // Debian's Chromium has no Icelandic locale data and writes the time in English; the shell's engine has it.
  const time = String.raw`\d\d:\d\d(?: [AP]M)?`;
  const details = rows.map((r) => r.detail);
  assert.match(details.at(-1), new RegExp(`^5551201 · ${time} · 0:0[23]$`));
  assert.match(details.at(-2), new RegExp(`^5551201 · ${time} · Ósvarað$`));
  assert.match(details.at(-4), new RegExp(`^5551201 · ${time} · Svarað annars staðar$`));
  // Katrín's number calls no name up on an outgoing call: it is the name, and the detail line starts with the time.
  assert.match(details[1], new RegExp(`^${time} · Náðist ekki$`));
  assert.equal(rows[1].name, '5551202');
  assert.equal(rows.at(-1).name, 'Jón Sigurðsson');
  assert.ok(rows.every((r) => r.canCall));
  await page.screenshot({ path: `${shots}harness-history.png` });
});

test('call back dials the stored number and hands over to the main view', async () => {
  const since = await far.jon.nextSeq();
  const told = (await page.evaluate(() => window.V.told())).length;
  await page.click('main.history li:last-child button');
  const incoming = await far.jon.waitForIncoming({ since });
  assert.match(incoming.from, /1101/);
  assert.deepEqual((await page.evaluate(() => window.V.told())).slice(told), ['called']);
  await until('every call-back button off during the call', shownRows, (r) => r.every((row) => !row.canCall));
  await phone.do('hangup');
  await idle();
});

test('the 201st record pushes the oldest out', async () => {
  const old = Array.from({ length: 200 }, (_, i) => ({
    number: String(1000 + i),
    direction: 'out',
    outcome: 'no-answer',
    at: 1_700_000_000_000 - i * 60000,
    seconds: 0,
  }));
  await store(JSON.stringify(old));
  await mount();
  assert.equal((await shownRows()).length, 200);
  await far.jon.hangup(await callIn('jon'));
  await idle();
  const after = await until('the new record', stored, (list) => list[0].number === '5551201');
  assert.equal(after.length, 200);
  assert.deepEqual(after.slice(1), old.slice(0, 199));
  assert.equal((await shownRows()).length, 200);
});

test('storage that refuses the write keeps the call on show, and the phone takes the next call', async () => {
  const before = await stored();
  await page.evaluate(() => {
    window.realSetItem = Storage.prototype.setItem;
    Storage.prototype.setItem = () => {
      throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
    };
  });
  try {
    await far.katrin.hangup(await callIn('katrin'));
    await idle();
    const missed = (r) => r[0].name === 'Katrín Einarsdóttir' && r[0].outcome === 'missed';
    await until('the call shown', shownRows, missed);
    assert.deepEqual(await stored(), before);
    // Nothing holds the phone: the next call rings and can be answered.
    const next = await callIn('jon');
    await phone.do('answer');
    await active();
    await far.jon.hangup(next);
    await idle();
    const shown = await until('both calls shown', shownRows, (r) => r[0].name === 'Jón Sigurðsson');
    assert.equal(shown[1].name, 'Katrín Einarsdóttir');
  } finally {
    await page.evaluate(() => {
      Storage.prototype.setItem = window.realSetItem;
    });
  }
});

test('clear empties the stored history and shows the empty notice', async () => {
  await page.click('main.history header button');
  await until('the empty notice', () => page.textContent('main.history'), (t) => t.includes('Engin símtöl enn.'));
  assert.equal(await page.evaluate(() => localStorage.getItem('softphone.history')), '[]');
  assert.equal(await page.$('main.history header button'), null);
});

for (const [what, text, rows] of [
  ['bad JSON', '[{"number":"5551201",', 0],
  ['a value that is not a list', '{"number":"5551201"}', 0],
  ['null elements', `[null,${JSON.stringify({ number: '1', direction: 'in', outcome: 'missed', at: 1 })},null]`, 1],
  ['missing fields', '[{"number":"5551201"},{},{"outcome":"answered","direction":"in"},{"at":1700000000000}]', 4],
  ['fields of the wrong type', '[{"number":5551201},{"at":"idag"},{"seconds":"12"},{"name":[]},"5551201",7]', 0],
]) {
  test(`stored history with ${what} still shows the view`, async () => {
    const errors = bed.errors.length;
    await store(text);
    await mount();
    assert.equal(await page.textContent('main.history h1'), 'Símtöl');
    assert.equal((await shownRows()).length, rows);
    assert.doesNotMatch(await page.textContent('main.history'), /NaN|undefined|null|Invalid/);
    assert.equal(bed.errors.length, errors);
  });
}
