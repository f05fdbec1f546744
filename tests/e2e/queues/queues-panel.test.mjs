// The queue button and panel of the main view in Chromium, polling the test PBX's queue service and pulling its
// waiting callers (sip.js far ends).
import assert from 'node:assert/strict';
import { after, afterEach, before, test } from 'node:test';
import { startMainViewBed } from '../support/main-view-bed.mjs';
import { until, within } from '../support/phone-harness.mjs';
import { holds } from '../support/poll.mjs';

let bed;
let page;
let far;
let testbed;

before(async () => {
  // The dialpad view and the queues panel.
  bed = await startMainViewBed({
    farEnds: { jon: '5551201', katrin: '5551202', nameless: '5551203' },
    viewport: { width: 660, height: 520 },
    storage: { 'softphone.queuesOpen': 'open' },
  });
  ({ page, far, testbed } = bed);
});

after(async () => {
  await bed?.close();
});

afterEach(async () => {
  testbed.control.clear();
  testbed.queues.clearCalls();
  await bed.settle();
  if ((await page.locator('main.dialer').count()) === 0) await bed.show('Takkaborð');
  // The next test starts from an empty panel, not from rows of this one.
  if (await page.$('aside.queues')) await waitRows('an empty panel', (r) => r.length === 0);
});

const rows = () =>
  page.$$eval('aside.queues li', (items) =>
    items.map((li) => ({
      name: li.querySelector('.name')?.textContent,
      detail: li.querySelector('.detail')?.textContent,
      late: li.querySelector('.late') !== null,
      disabled: li.querySelector('button').disabled,
    })),
  );
const queueButton = '.rail button[title^="Biðraðir"]';
const texts = (selector) => page.$$eval(selector, (elements) => elements.map((e) => e.textContent));
const seconds = (time) => time.split(':').reduce((sum, part) => sum * 60 + Number(part), 0);
const waitRows = (what, test, ms = 10000) => until(what, rows, test, ms);
const queueRequests = () => testbed.control.requests('queues').length;
/** Waits for two polls from now: the panel asks again only once it has taken in the answer before. */
async function twoPollsLater(what) {
  const from = queueRequests();
  await until(`two polls answered with ${what}`, queueRequests, (n) => n >= from + 2, 15000);
}

test('waiting callers appear in their queues with waits that grow, late from two minutes', async () => {
  far.katrin.waitInQueue(testbed, 'thjonusta', { name: 'Katrín Einarsdóttir', waitedSeconds: 117 });
  far.jon.waitInQueue(testbed, 2, { name: 'Jón Sigurðsson', waitedSeconds: 5 });
  far.nameless.waitInQueue(testbed, 2, { number: '' });
  const first = await waitRows('three callers', (r) => r.length === 3);
  assert.deepEqual(await texts('aside.queues h2 .name'), ['Þjónustuver', 'Reikningar']);
  assert.deepEqual(await texts('aside.queues h2 .count'), ['1', '2']);
  assert.deepEqual(
    first.map((r) => r.name),
    ['Katrín Einarsdóttir', 'Jón Sigurðsson', 'Óþekkt númer'],
  );
  assert.match(first[0].detail, /^5551202 · 1:5\d$/);
  assert.equal(await page.getAttribute(queueButton, 'title'), 'Biðraðir · 3 bíða');
  assert.equal(await page.textContent('.rail .badge'), '3');
  // The times count on between polls, and Katrín turns late at 2:00.
  const later = await waitRows('Katrín late', (r) => r[0]?.late === true, 8000);
  assert.ok(seconds(later[0].detail.split(' · ')[1]) >= 120, later[0].detail);
  assert.ok(seconds(later[1].detail.split(' · ')[1]) > seconds(first[1].detail.split(' · ')[1]));
  assert.equal(later[1].late, false);
  await bed.shot('main-view-queues-panel');
});

test('a pulled caller is answered by itself on the dialpad, with audio both ways, and leaves the list', async () => {
  const since = await far.katrin.nextSeq();
  const waiting = far.katrin.waitInQueue(testbed, 'thjonusta', { name: 'Katrín Einarsdóttir' });
  await waitRows('Katrín waits', (r) => r.length === 1 && !r[0].disabled);
  // Pulled while the history shows: the dialpad comes back with the call's status.
  await bed.show('Símtöl');
  const tones = await bed.tonesStarted();
  await page.click('aside.queues li button');
  const call = await within(waiting.pulled, 15000, 'the pulled call');
  await bed.waitStatus(/^Í símtali/);
  await far.katrin.waitFor('confirmed', { id: call }, { since });
  await far.katrin.expectAudio(call);
  const first = await bed.packets();
  const heard = await bed.heard(0, 1500);
  const second = await bed.packets();
  assert.ok(second - first >= 20, JSON.stringify({ first, second }));
  assert.ok(heard > 1e-4, `the caller is heard: ${heard}`);
  assert.equal(await bed.tonesStarted(), tones, 'nothing rang');
  assert.deepEqual(testbed.queues.pulls().map((p) => [p.id, p.login]), [[waiting.id, 'anna']]);
  await waitRows('the list without Katrín', (r) => r.length === 0);
  // During the call nothing can be pulled.
  far.jon.waitInQueue(testbed, 2, { name: 'Jón Sigurðsson' });
  assert.equal((await waitRows('Jón waits', (r) => r.length === 1))[0].disabled, true);
  await far.katrin.hangup(call);
  await bed.waitStatus('Tilbúið');
  await waitRows('pull possible again', (r) => r[0]?.disabled === false);
});

test('a numeric call id from the service is pulled and matched as text', async () => {
  const since = await far.jon.nextSeq();
  testbed.control.set('queues', {
    status: 200,
    body: { queues: [{ queue: 2, name: 'Reikningar', calls: [{ id: 4711, name: 'Jón Sigurðsson', wait: 3 }] }] },
  });
  const waiting = far.jon.waitInQueue(testbed, 2, { id: '4711', name: 'Jón Sigurðsson' });
  // The row of the last test's caller may still show until the next poll brings this list, which has no number.
  const polls = queueRequests();
  await until('a poll with the numeric id', queueRequests, (n) => n > polls);
  await waitRows('Jón waits', (r) => r.length === 1 && !r[0].disabled && !r[0].detail.includes('5551201'));
  const pulls = testbed.control.requests('pull').length;
  await page.click('aside.queues li button');
  const request = await until('the pull', () => testbed.control.requests('pull'), (r) => r.length > pulls);
  assert.equal(request.at(-1).body, 'id=4711');
  const call = await within(waiting.pulled, 15000, 'the pulled call');
  await bed.waitStatus(/^Í símtali/);
  await far.jon.waitFor('confirmed', { id: call }, { since });
  await far.jon.hangup(call);
  await bed.waitStatus('Tilbúið');
});

test('pulling a caller who has just hung up shows that the call is gone, and polls again at once', async () => {
  const waiting = far.jon.waitInQueue(testbed, 2, { name: 'Jón Sigurðsson' });
  await waitRows('Jón waits', (r) => r.length === 1 && !r[0].disabled);
  testbed.queues.remove(waiting.id);
  const polls = queueRequests();
  await page.click('aside.queues li button');
  await until('the problem line', () => texts('.notice.problem'), (t) => t.length === 1);
  assert.deepEqual(await texts('.notice.problem'), ['Símtalið er ekki lengur í biðröð.']);
  assert.equal(testbed.control.requests('pull').at(-1).status, 409);
  await waitRows('Jón gone from the list', (r) => r.length === 0, 2000);
  assert.ok(queueRequests() > polls);
  await holds(async () => (await bed.status()) === 'Tilbúið', 500, 'the dialpad ready after the failed pull');
});

test('a failing pull service shows that the pull failed', async () => {
  far.jon.waitInQueue(testbed, 2, { name: 'Jón Sigurðsson' });
  await waitRows('Jón waits', (r) => r.length === 1 && !r[0].disabled);
  testbed.control.set('pull', { status: 502, body: '<html>bad gateway</html>', contentType: 'text/html' });
  await page.click('aside.queues li button');
  await until('the problem line', () => texts('.notice.problem'), (t) => t.length === 1);
  assert.deepEqual(await texts('.notice.problem'), ['Ekki tókst að taka símtalið.']);
  assert.equal((await rows()).length, 1);
});

for (const [what, answer] of /** @type {[string, (tb: any) => object][]} */ ([
  ['a redirect to a page that answers', (tb) => ({ status: 302, headers: { Location: tb.urls.queues } })],
  ['a sign-in page with status 200', () => ({ status: 200, body: '<!doctype html><title>Innskráning</title>' })],
  ['204 without a body', () => ({ status: 204, body: '' })],
])) {
  test(`a pull answered with ${what} failed: a problem line, and the pulled call is not answered alone`, async () => {
    const waiting = far.jon.waitInQueue(testbed, 2, { name: 'Jón Sigurðsson' });
    await waitRows('Jón waits', (r) => r.length === 1 && !r[0].disabled);
    testbed.control.set('pull', { ...answer(testbed), times: 1 });
    await bed.show('Símtöl');
    await page.click('aside.queues li button');
    await until('the problem line', () => texts('.notice.problem'), (t) => t.length === 1);
    assert.deepEqual(await texts('.notice.problem'), ['Ekki tókst að taka símtalið.']);
    assert.equal(await page.locator('main.dialer').count(), 0, 'a failed pull does not switch to the dialpad');
    // The PBX delivers the call all the same: it rings like any other call and is not answered without the user.
    const since = await far.jon.nextSeq();
    const tones = await bed.tonesStarted();
    const call = await far.jon.call(bed.config.sip.extension, { headers: [`X-Softphone-Pull: ${waiting.id}`] });
    await until('the ringer', bed.tonesStarted, (n) => n > tones);
    await assert.rejects(far.jon.waitFor('confirmed', { id: call }, { since, timeoutMs: 2000 }));
    await far.jon.hangup(call);
    await bed.show('Takkaborð');
    await bed.waitStatus('Tilbúið');
  });
}

/** A queue service reply of `count` callers waiting in one queue. */
const manyWaiting = (count) => ({
  queues: [
    {
      queue: 2,
      name: 'Reikningar',
      calls: Array.from({ length: count }, (_, i) => ({ id: `m${i}`, name: `Innhringjandi ${i}`, wait: i })),
    },
  ],
});

test('a long list shows its first 50 callers and counts the rest; a reply too large to read is refused', async () => {
  testbed.control.set('queues', { status: 200, body: manyWaiting(2000) });
  await waitRows('50 of 2000 callers', (r) => r.length === 50);
  assert.deepEqual(await texts('aside.queues h2 .count'), ['2000']);
  assert.deepEqual(await texts('aside.queues .notice.more'), ['1950 til viðbótar']);
  assert.equal(await page.textContent('.rail .badge'), '2000');
  await page.$eval('aside.queues', (panel) => panel.scrollTo(0, panel.scrollHeight));
  await bed.shot('main-view-queues-long-list');
  const failed = 'Ekki tókst að sækja stöðu biðraða.';
  testbed.control.set('queues', { status: 200, body: manyWaiting(100000) });
  await until('the failure notice', () => texts('aside.queues > .notice'), (t) => t.includes(failed), 8000);
  assert.equal((await rows()).length, 50, 'the last list stays');
  assert.deepEqual(await texts('aside.queues h2 .count'), ['2000']);
  await page.$eval('aside.queues', (panel) => panel.scrollTo(0, 0));
  await bed.shot('main-view-queues-refused');
});

test('a right-to-left override in a caller\'s number or name cannot move the waiting time', async () => {
  far.jon.waitInQueue(testbed, 2, { name: 'Jón \u202eSigurðsson', number: '\u202e5551201', waitedSeconds: 65 });
  far.katrin.waitInQueue(testbed, 2, { number: '\u202e5551202', waitedSeconds: 70 });
  await waitRows('two callers', (r) => r.length === 2);
  // The waiting time stays at the end of its line, after the number and the separator.
  const layout = await page.$$eval('aside.queues li .detail', (details) =>
    details.map((detail) => {
      const time = detail.querySelector(':scope > span').getBoundingClientRect();
      return { text: detail.textContent, timeLeft: time.left - detail.getBoundingClientRect().left };
    }),
  );
  assert.match(layout[0].text, /^\u202e5551201 · 1:0\d$/);
  assert.ok(layout[0].timeLeft > 40, JSON.stringify(layout));
  const names = await page.$$eval('aside.queues li .name bdi', (isolated) => isolated.map((s) => s.textContent));
  assert.deepEqual(names, ['Jón \u202eSigurðsson', '\u202e5551202']);
  await bed.shot('main-view-queues-rtl-caller');
});

test('a failing queue service shows its notice over the last list, and polling resumes when it is back', async () => {
  far.jon.waitInQueue(testbed, 2, { name: 'Jón Sigurðsson' });
  await waitRows('Jón waits', (r) => r.length === 1);
  testbed.control.set('queues', { status: 500 });
  const failed = 'Ekki tókst að sækja stöðu biðraða.';
  await until('the failure notice', () => texts('aside.queues > .notice'), (t) => t.includes(failed), 8000);
  assert.equal((await rows()).length, 1);
  testbed.control.set('queues', { status: 200, body: '<html>' });
  await twoPollsLater('a body that is not JSON');
  assert.ok((await texts('aside.queues > .notice')).includes(failed), 'a body that is not JSON fails too');
  testbed.control.set('queues', { status: 200, body: { queues: 'none' } });
  await twoPollsLater('a reply of the wrong shape');
  assert.ok((await texts('aside.queues > .notice')).includes(failed), 'a reply of the wrong shape fails too');
  assert.equal((await rows()).length, 1);
  testbed.control.clear('queues');
  await until('the notice gone', () => texts('aside.queues > .notice'), (t) => !t.includes(failed), 8000);
});

test('an absent queue service hides the button and the panel until it is back', async () => {
  far.jon.waitInQueue(testbed, 2, { name: 'Jón Sigurðsson' });
  await waitRows('Jón waits', (r) => r.length === 1);
  testbed.control.set('queues', { status: 503 });
  await until('no queue button', () => page.$$(queueButton), (b) => b.length === 0, 8000);
  assert.equal(await page.$('aside.queues'), null);
  testbed.control.clear('queues');
  await until('the panel back', rows, (r) => r.length === 1, 8000);
});

test('polls every 3 s with the panel open and every 15 s with it closed', async () => {
  // The gaps between polls as the test bed received them: a poll's own timer may fire late on a busy machine, the
  // test's reading of a count later still, so the times the polls arrived are what is judged.
  const times = () =>
    testbed.control
      .requests('queues')
      .filter((r) => r.method === 'GET')
      .map((r) => r.time);
  const gaps = (list) => list.slice(1).map((time, i) => time - list[i]);
  const openFrom = times().length;
  const open = await until('four polls with the panel open', times, (t) => t.length >= openFrom + 4, 20000);
  const openGaps = gaps(open.slice(openFrom, openFrom + 4));
  assert.ok(openGaps.every((gap) => gap >= 2900 && gap <= 4500), `open: polls ${openGaps} ms apart`);
  const beforeClosing = times().length;
  await page.click(queueButton);
  await until('the panel closed', () => page.$('aside.queues'), (panel) => panel === null);
  // Closing restarts the cycle with a poll at once, then one 15 s after it.
  const closed = await until('a poll on closing and the next', times, (t) => t.length >= beforeClosing + 2, 25000);
  const [closedGap] = gaps(closed.slice(beforeClosing, beforeClosing + 2));
  assert.ok(closedGap >= 14900 && closedGap <= 17000, `closed: polls ${closedGap} ms apart`);
  await page.click(queueButton);
  await until('the panel open', rows, () => true);
});
