// End-to-end checks of the loopback PBX with sip.js far ends in Chromium.
// Runs inside a network namespace with only loopback (scripts/e2e.sh).
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import { after, before, test } from 'node:test';
import { launchFarEnds } from './far-end/index.mjs';
import { startTestbed } from './index.mjs';
import { pbxRequest } from './lib/http.mjs';

let tb;
let farEnds;
const phones = {};

function descendants(root) {
  const parents = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      parents.set(Number(entry), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch {
      // the process ended while we looked
    }
  }
  const found = [];
  const walk = (pid) => {
    for (const [child, parent] of parents) {
      if (parent === pid) {
        found.push(child);
        walk(child);
      }
    }
  };
  walk(root);
  return found;
}

before(async () => {
  tb = await startTestbed({ allowedOrigins: ['https://app.test'] });
  farEnds = await launchFarEnds(tb);
  const incoming = { '1002': { mode: 'answer', delayMs: 600 }, '1004': { mode: 'answer' } };
  const numbers = ['1001', '1002', '1003', '1004', '1101'];
  const registered = await Promise.all(numbers.map((n) => farEnds.register(n, { incoming: incoming[n] })));
  numbers.forEach((n, i) => (phones[n] = registered[i]));
});

after(async () => {
  await farEnds?.close();
  await tb?.stop();
});

test('a wrong password is refused with 403, and the far end tries again after its back-off as a desk phone does', async () => {
  const wrong = await farEnds.register('1003', { password: 'not-the-password', expectFailure: true });
  const failed = await wrong.waitFor('registrationFailed');
  assert.equal(failed.status, 403);
  const again = await wrong.waitFor('registrationFailed', {}, { since: failed.seq + 1 });
  assert.equal(again.status, 403);
  // The back-off's first step is 1 s (both times are the page's own).
  assert.ok(again.time - failed.time >= 1000, `tried again after ${again.time - failed.time} ms`);
  await wrong.stop();
});

test('a call carries audio both ways and its dialog state goes early, confirmed, terminated', async () => {
  const { 1001: a, 1002: b, 1003: watcher } = phones;
  const since = await watcher.nextSeq();
  await watcher.subscribeDialog('1002');
  await watcher.waitFor('dialog-accepted', {}, { since });

  const id = await a.call('1002');
  const incoming = await b.waitForIncoming({ from: '1001' });
  await a.waitFor('confirmed', { id });
  await a.expectAudio(id);
  await b.expectAudio(incoming.id);
  await a.hangup(id);
  await b.waitFor('ended', { id: incoming.id, originator: 'remote' });

  const notify = await watcher.waitFor('dialog-notify', (e) => e.dialogs.some((d) => d.state === 'terminated'), { since });
  const callId = notify.dialogs.find((d) => d.state === 'terminated').callId;
  const seen = (await watcher.events())
    .filter((e) => e.seq >= since && e.type === 'dialog-notify')
    .flatMap((e) => e.dialogs.filter((d) => d.callId === callId).map((d) => d.state));
  const order = [...new Set(seen)];
  assert.deepEqual(order, ['early', 'confirmed', 'terminated']);
  assert.equal(notify.contentType, 'application/dialog-info+xml');
});

test('hold stops the held audio, DTMF arrives by INFO, a blind transfer reaches its target', async () => {
  const { 1001: a, 1002: b, 1004: target } = phones;
  const since = await b.nextSeq();
  const id = await a.call('1002');
  const incoming = await b.waitForIncoming({ from: '1001', since });
  await a.waitFor('confirmed', { id });
  await a.expectAudio(id);

  await a.hold(id);
  await b.waitFor('hold', { id: incoming.id, originator: 'remote' }, { since });
  await a.expectSilence(id);
  await b.expectAudio(incoming.id);
  await a.unhold(id);
  await b.waitFor('unhold', { id: incoming.id }, { since });
  await a.expectAudio(id);

  await a.dtmf(id, '5#9');
  await b.waitFor('dtmf', { id: incoming.id, tone: '9' }, { since });
  const tones = (await b.events()).filter((e) => e.seq >= since && e.type === 'dtmf').map((e) => e.tone);
  assert.deepEqual(tones, ['5', '#', '9']);

  const targetSince = await target.nextSeq();
  await b.refer(incoming.id, '1004');
  const transferred = await target.waitForIncoming({ from: '1001', since: targetSince });
  assert.match(transferred.headers['Referred-By'], /sip:1002@pbx\.test/);
  await b.waitFor('refer-notify', { id: incoming.id, status: 200 }, { since });
  const newCall = await a.waitFor('transfer-call', { from: id });
  await a.waitFor('confirmed', { id: newCall.id });
  await a.expectAudio(newCall.id);
  await target.expectAudio(transferred.id);
  await b.hangup(incoming.id);
  await a.waitFor('ended', { id });
  await a.hangup(newCall.id);
  await target.waitFor('ended', { id: transferred.id });
});

test('early media: a 183 with a tone is heard before the answer', async () => {
  const { 1001: a, 1003: c } = phones;
  await c.setIncoming({ mode: 'early', frequency: 425, answerAfterMs: 4000 });
  const since = await a.nextSeq();
  const id = await a.call('1003');
  const progress = await a.waitFor('progress', { id, status: 183 }, { since });
  assert.equal(progress.sdp, true);
  await a.expectAudio(id);
  assert.equal((await a.calls()).find((x) => x.id === id).state, 'progress');
  await a.waitFor('confirmed', { id }, { since });
  await a.expectAudio(id);
  await a.hangup(id);
  await c.setIncoming({ mode: 'manual' });
});

test('directed pickup by ** connects the picker to the caller; the ringing phone hears "Call completed elsewhere"', async () => {
  const { 1001: caller, 1002: ringing, 1003: picker } = phones;
  await ringing.setIncoming({ mode: 'ring' });
  const since = await ringing.nextSeq();
  const callerSince = await caller.nextSeq();
  const id = await caller.call('1002');
  const rung = await ringing.waitForIncoming({ from: '1001', since });
  await caller.waitFor('progress', { id, status: 180 }, { since: callerSince });

  const picked = await picker.pickup('1002');
  const taken = await caller.waitFor('picked-up', { id }, { since: callerSince });
  const callId = /^Call-ID:\s*(\S+)/im.exec(rung.raw)[1];
  const fromTag = /^From:.*;tag=([^;\s]+)/im.exec(rung.raw)[1];
  assert.ok(taken.replaces.startsWith(`${callId};`), taken.replaces);
  assert.ok(taken.replaces.includes(`;from-tag=${fromTag};`), taken.replaces);
  assert.match(taken.replaces, /;to-tag=[^;]+;.*early-only$/);
  const pickerInvite = (await caller.events()).find((e) => e.type === 'incoming' && e.id === taken.by);
  assert.equal(pickerInvite.from, '1003');

  const first = await caller.waitFor('failed', { id }, { since: callerSince });
  assert.equal(first.originator, 'local');
  const cancelled = await ringing.waitFor('failed', { id: rung.id }, { since });
  assert.equal(cancelled.method, 'CANCEL');
  assert.match(cancelled.headers.Reason, /^SIP\s*;\s*cause=200\s*;\s*text="Call completed elsewhere"$/);
  // the Reason the caller put in its CANCEL reaches the ringing phone unchanged
  const sent = (await caller.trace()).find((m) => m.dir === 'out' && m.text.startsWith('CANCEL ') && m.text.includes(callId));
  assert.equal(/^Reason:\s*(.*?)\r?$/im.exec(sent.text)[1], cancelled.headers.Reason);

  await caller.expectAudio(taken.by);
  await picker.expectAudio(picked);
  await caller.hangup(taken.by);
  await picker.waitFor('ended', { id: picked });
  await ringing.setIncoming({ mode: 'answer', delayMs: 600 });

  // nothing rings there: never called, or the call just picked up
  for (const number of ['1004', '1002']) {
    const nothing = await picker.call(`**${number}`);
    assert.equal((await picker.waitFor('failed', { id: nothing })).status, 404, number);
  }
});

test('queue service: waiting callers, a pull delivering an INVITE with X-Softphone-Pull, call_gone', async () => {
  const softphone = phones['1101'];
  const waiting = await farEnds.register('5551201');
  const cookie = tb.createSession('anna');
  assert.equal((await pbxRequest(tb, '/softphone/queues')).status, 401);

  const entry = waiting.waitInQueue(tb, 'thjonusta', { name: 'Jón Sigurðsson', waitedSeconds: 30 });
  const listed = (await pbxRequest(tb, '/softphone/queues', { cookie })).json();
  assert.deepEqual(listed.queues.map((q) => q.name), ['Þjónustuver', 'Reikningar']);
  const [call] = listed.queues[0].calls;
  assert.equal(call.id, entry.id);
  assert.equal(call.number, '5551201');
  assert.ok(call.wait >= 30 && call.wait < 40);
  assert.deepEqual(listed.queues[1].calls, []);

  const since = await softphone.nextSeq();
  const pull = await pbxRequest(tb, '/softphone/queues/pull', { method: 'POST', cookie, body: `id=${entry.id}` });
  assert.equal(pull.status, 200);
  const incoming = await softphone.waitForIncoming({ from: '5551201', since });
  assert.equal(incoming.headers['X-Softphone-Pull'], entry.id);
  const callerCall = await entry.pulled;
  await softphone.answer(incoming.id);
  await waiting.waitFor('confirmed', { id: callerCall });
  await softphone.expectAudio(incoming.id);
  await waiting.hangup(callerCall);

  const second = waiting.waitInQueue(tb, 2, { name: 'Jón Sigurðsson' });
  tb.control.set('pull', { replyDelayMs: 3000, times: 1 });
  const slowPull = pbxRequest(tb, '/softphone/queues/pull', { method: 'POST', cookie, body: `id=${second.id}` });
  const early = await softphone.waitFor('incoming', (e) => e.headers['X-Softphone-Pull'] === second.id, { since });
  assert.equal(await Promise.race([slowPull.then(() => 'answered'), 'pending']), 'pending', 'INVITE before the answer');
  assert.equal((await slowPull).status, 200);
  await softphone.reject(early.id, 486);

  const again = await pbxRequest(tb, '/softphone/queues/pull', { method: 'POST', cookie, body: `id=${entry.id}` });
  assert.equal(again.status, 409);
  assert.deepEqual(again.json(), { error: 'call_gone' });
  assert.equal((await pbxRequest(tb, '/softphone/queues', { cookie })).json().queues[0].calls.length, 0);

  tb.control.set('queues', { status: 503, times: 1 });
  assert.equal((await pbxRequest(tb, '/softphone/queues', { cookie })).status, 503);
  assert.equal((await pbxRequest(tb, '/softphone/queues', { cookie })).status, 200);
  const pulls = tb.control.requests('pull');
  assert.equal(pulls[0].body, `id=${entry.id}`);
  assert.equal(pulls[0].login, 'anna');
  await waiting.stop();
});

test('sign-in page sets a cross-site session cookie; the config service answers the allowed origin with it', async () => {
  const page = await farEnds.context.newPage();
  try {
    await page.goto(tb.urls.signIn);
    assert.equal(new URL(page.url()).pathname, '/signin');
    await page.fill('input[name=login]', 'bjarni');
    await page.fill('input[name=password]', 'bjarni-pw-1002');
    await Promise.all([page.waitForURL(tb.urls.signIn), page.click('button[type=submit]')]);
    const cookie = (await farEnds.context.cookies(tb.urls.signIn)).find((c) => c.name === 'pbx_session');
    assert.deepEqual([cookie.secure, cookie.httpOnly, cookie.sameSite], [true, true, 'None']);

    await page.route('https://app.test/**', (route) => route.fulfill({ contentType: 'text/html', body: '<p>app</p>' }));
    await page.goto('https://app.test/');
    const result = await page.evaluate(async (url) => {
      const withCookie = await fetch(url, { credentials: 'include', cache: 'no-store' });
      const without = await fetch(url, { cache: 'no-store' });
      return { status: withCookie.status, doc: await withCookie.json(), without: without.status };
    }, tb.urls.config);
    assert.equal(result.status, 200);
    assert.equal(result.without, 401);
    const doc = result.doc;
    assert.deepEqual(doc.sip, { wsUrl: 'wss://pbx.test:8443/ws', extension: '1102', password: 'bjarni-pw-1002' });
    assert.deepEqual(doc.user, { displayName: 'Bjarni Þórsson', login: 'bjarni' });
    assert.equal(doc.directory.length, 4);
    assert.deepEqual(doc.directory[0], { name: 'Anna Jónsdóttir', extension: '1001', softphone: '1101' });
    assert.match(doc.turn.username, /^\d+:bjarni$/);
    assert.equal(Number(doc.turn.username.split(':')[0]), doc.turn.expiresAt);
    assert.ok(doc.turn.expiresAt > Date.now() / 1000 + 3600);
    assert.deepEqual(doc.lan, { host: '127.0.0.1', port: 8443 });

    await farEnds.context.clearCookies();
    await page.goto(tb.urls.signIn);
    assert.equal(new URL(page.url()).pathname, '/signin');
  } finally {
    await page.close();
  }
});

test('services misbehave when told to, once or until cleared, and record what they received', async () => {
  const cookie = tb.createSession('dadi');
  const cases = [
    { behaviour: { status: 500, body: { error: 'boom' } }, status: 500, text: '{"error":"boom"}' },
    { behaviour: { body: '<html>sign in</html>', contentType: 'text/html' }, status: 200, text: '<html>sign in</html>' },
    { behaviour: { delayMs: 400 }, status: 200, minMs: 400 },
    { behaviour: { drop: true }, error: true },
  ];
  for (const c of cases) {
    tb.control.set('config', { ...c.behaviour, times: 1 });
    const started = Date.now();
    const answer = await pbxRequest(tb, '/softphone/config', { cookie }).catch((e) => ({ error: e }));
    if (c.error) assert.ok(answer.error, 'connection dropped');
    else {
      assert.equal(answer.status, c.status);
      if (c.text !== undefined) assert.equal(answer.text, c.text);
      else assert.equal(answer.json().user.login, 'dadi');
    }
    if (c.minMs) assert.ok(Date.now() - started >= c.minMs);
    assert.equal((await pbxRequest(tb, '/softphone/config', { cookie })).status, 200, 'back to normal');
  }
  tb.control.set('config', { status: 503 });
  for (let i = 0; i < 2; i++) assert.equal((await pbxRequest(tb, '/softphone/config', { cookie })).status, 503);
  tb.control.clear('config');
  assert.equal((await pbxRequest(tb, '/softphone/config', { cookie })).status, 200);
  const seen = tb.control.requests('config').filter((r) => r.login === 'dadi');
  assert.equal(seen.length, 11);
  assert.deepEqual(seen.slice(0, 2).map((r) => r.status), [500, 200]);

  tb.control.set('ws', { status: 503, times: 1 });
  const refused = await farEnds.register('1004', { expectFailure: true });
  await refused.waitFor('registered', {}, { timeoutMs: 15000 });
  assert.equal(tb.control.requests('ws').at(-2).status, 503);
  await refused.stop();
});

test('TURN relays media with the credentials the config service mints', async () => {
  const [x, y] = await Promise.all([
    farEnds.register('1104', { relayOnly: true }),
    farEnds.register('1103', { relayOnly: true, incoming: { mode: 'answer' } }),
  ]);
  const id = await x.call('1103');
  const incoming = await y.waitForIncoming({ from: '1104' });
  await x.waitFor('confirmed', { id });
  const { after } = await x.expectAudio(id);
  await y.expectAudio(incoming.id);
  assert.equal(after.pair.local.type, 'relay');
  await x.hangup(id);
  await Promise.all([x.stop(), y.stop()]);
});

test('the test bed stops cleanly and leaves no process behind', async () => {
  const pids = tb.pids().map((p) => p.pid);
  assert.ok(descendants(process.pid).length > pids.length);
  await farEnds.close();
  await tb.stop();
  assert.deepEqual(descendants(process.pid), []);
});
