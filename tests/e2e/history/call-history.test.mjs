// The call history of the main view in Chromium: real calls through the test PBX (sip.js far ends) of each outcome,
// made from the dialpad, leave the right record, stored and shown; the limit, call back, clear, and damaged stored
// data.
import assert from 'node:assert/strict';
import { after, afterEach, before, test } from 'node:test';
import { startMainViewBed } from '../support/main-view-bed.mjs';
import { sleep, until, within } from '../support/phone-harness.mjs';

let bed;
let page;
let far;
let testbed;

before(async () => {
  // The queues panel is open, for the pulled call.
  bed = await startMainViewBed({
    farEnds: { jon: '5551201', katrin: '5551202', desk: '1002' },
    viewport: { width: 660, height: 560 },
    storage: { 'softphone.queuesOpen': 'open' },
  });
  ({ page, far, testbed } = bed);
});

after(async () => {
  await bed?.close();
});

afterEach(async () => {
  await bed.settle();
  testbed.queues.clearCalls();
});

const stored = () => page.evaluate(() => JSON.parse(localStorage.getItem('softphone.history') ?? 'null'));
const store = (text) => page.evaluate((t) => localStorage.setItem('softphone.history', t), text);
/** Shows the dialpad, where calls are made and their status shows. */
async function dialpad() {
  if ((await page.locator('main.dialer').count()) === 0) await bed.show('Takkaborð');
}
/** Presses the dialpad's key with this title. */
const press = async (title) => (await dialpad(), page.click(`.keys button[title="${title}"]`));
/** The rows of the history view. */
async function shownRows() {
  if ((await page.locator('main.history').count()) === 0) await bed.show('Símtöl');
  return page.$$eval('main.history li', (items) =>
    items.map((li) => ({
      outcome: li.className,
      direction: li.querySelector('.direction').title,
      name: li.querySelector('.name').textContent,
      detail: li.querySelector('.detail').textContent,
      canCall: !li.querySelector('button').disabled,
    })),
  );
}
const idle = async () => (await dialpad(), bed.waitIdle());
const ringing = async () => (await dialpad(), bed.waitStatus(/^Símtal berst/));
const active = async () => (await dialpad(), bed.waitStatus(/^Í símtali/));
/** Dials a number from the dialpad, as typed. */
async function dial(number) {
  await dialpad();
  await page.fill('main.dialer input', number);
  await page.press('main.dialer input', 'Enter');
}

/**
 * Talks for about `ms` once the call shows active, then ends it with `end`. The talk time is what the phone counts
 * from its answer to the end; the test cannot see those two moments, only a span that lies within the count (from
 * seeing the call active to asking for its end) and one that holds it (from asking for the answer, `answerAsked`, to
 * seeing the line idle). Yields both, in seconds, for the record's count to be judged by.
 */
async function talk(answerAsked, ms, end) {
  await active();
  const shown = Date.now();
  await sleep(ms);
  const ending = Date.now();
  await end();
  await idle();
  return [(ending - shown) / 1000, (Date.now() - answerAsked) / 1000];
}

/** An incoming call from a far end; the far end's call id. */
async function callIn(from) {
  const id = await far[from].call('1101');
  await ringing();
  return id;
}

/** An outgoing call to a far end, once it rings there. */
async function callOut(to) {
  const since = await far[to].nextSeq();
  await dial(far[to].number);
  return (await far[to].waitForIncoming({ since })).id;
}

const outcomes = [
  {
    what: 'an incoming call answered and ended by the caller',
    async run() {
      const id = await callIn('jon');
      const answerAsked = Date.now();
      await press('Svara');
      return talk(answerAsked, 2200, () => far.jon.hangup(id));
    },
    record: { number: '5551201', name: 'Jón Sigurðsson', direction: 'in', outcome: 'answered' },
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
      await press('Hafna');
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
      const answerAsked = Date.now();
      await callOut('katrin');
      const spans = await talk(answerAsked, 1200, () => press('Leggja á'));
      await far.katrin.setIncoming({ mode: 'manual' });
      return spans;
    },
    record: { number: '5551202', direction: 'out', outcome: 'answered' },
  },
  {
    what: 'an outgoing call cancelled before an answer',
    async run() {
      await callOut('katrin');
      await sleep(300);
      await press('Leggja á');
    },
    record: { number: '5551202', direction: 'out', outcome: 'no-answer', seconds: 0 },
  },
  {
    what: 'an outgoing call the far end refused',
    async run() {
      await far.katrin.setIncoming({ mode: 'reject', status: 486 });
      const since = await far.katrin.nextSeq();
      await dial('5551202');
      await far.katrin.waitForIncoming({ since });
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
      const answerAsked = Date.now();
      await page.click(button);
      const id = await within(waiting.pulled, 15000, 'the pulled call');
      return talk(answerAsked, 1200, () => far.jon.hangup(id));
    },
    record: { number: '5551201', name: 'Jón Sigurðsson', direction: 'in', outcome: 'answered' },
  },
];

for (const { what, run, record } of outcomes) {
  test(`${what} is recorded as ${record.outcome}`, async () => {
    const before = (await stored()) ?? [];
    const startedBefore = Date.now();
    const talked = await run();
    await idle();
    const after = await until('a new record', stored, (list) => list?.length === before.length + 1);
    const newest = after[0];
    const keys = ['number', ...('name' in record ? ['name'] : []), 'direction', 'outcome', 'at', 'seconds'];
    assert.deepEqual(Object.keys(newest), keys);
    const { at, seconds, ...fields } = newest;
    const { seconds: noTalk, ...expected } = record;
    assert.deepEqual(fields, expected);
    assert.ok(at >= startedBefore - 1000 && at <= Date.now(), `at ${at}`);
    if (talked) {
      // Whole seconds, counted down: no less than the span within the talk, no more than the span around it.
      const [inside, around] = talked;
      assert.ok(seconds >= Math.floor(inside) && seconds <= Math.floor(around), `talk ${seconds} s, seen ${talked}`);
    } else assert.equal(seconds, noTalk);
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
  // On the 24-hour clock also in Debian's Chromium, which has no Icelandic locale data.
  const time = String.raw`(?:[01]\d|2[0-3]):[0-5]\d`;
  const details = rows.map((r) => r.detail);
  // The first call's talk time as its record counts it (the test above judged the count).
  const talked = String((await stored()).at(-1).seconds).padStart(2, '0');
  assert.match(details.at(-1), new RegExp(`^5551201 · ${time} · 0:${talked}$`));
  assert.match(details.at(-2), new RegExp(`^5551201 · ${time} · Ósvarað$`));
  assert.match(details.at(-4), new RegExp(`^5551201 · ${time} · Svarað annars staðar$`));
  // Katrín's number calls no name up on an outgoing call: it is the name, and the detail line starts with the time.
  assert.match(details[1], new RegExp(`^${time} · Náðist ekki$`));
  assert.equal(rows[1].name, '5551202');
  assert.equal(rows.at(-1).name, 'Jón Sigurðsson');
  assert.ok(rows.every((r) => r.canCall));
  await bed.shot('main-view-history');
});

test('call back dials the stored number and shows the dialpad with the call', async () => {
  const since = await far.jon.nextSeq();
  await shownRows();
  await page.click('main.history li:last-child button');
  const incoming = await far.jon.waitForIncoming({ since });
  assert.match(incoming.from, /1101/);
  assert.equal(await page.locator('main.dialer').count(), 1, 'the dialpad is shown');
  await bed.waitStatus(/^Hringi… · 5551201/);
  await until('every call-back button off during the call', shownRows, (r) => r.every((row) => !row.canCall));
  await press('Leggja á');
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
  await bed.load();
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
    await press('Svara');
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
  await shownRows();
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
    await bed.load();
    await shownRows();
    assert.equal(await page.textContent('main.history h1'), 'Símtöl');
    assert.equal((await shownRows()).length, rows);
    assert.doesNotMatch(await page.textContent('main.history'), /NaN|undefined|null|Invalid/);
    assert.equal(bed.errors.length, errors);
  });
}
