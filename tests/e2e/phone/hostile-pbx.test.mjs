// The real Phone in Chromium against a PBX that answers the broken or hostile ways a new user's PBX might: a scripted
// SIP-over-WebSocket server in front of the test PBX. Each case: a bounded number of REGISTERs over its window, a
// state that recovers or fails visibly, no uncaught error or unhandled rejection in the page, and a normal call
// through the test PBX afterwards.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { sleep, startPhoneBed, until, waitInPage, within } from '../support/phone-harness.mjs';
import { offerWith, scriptedInvite, Sip, startScriptedPbx } from '../support/scripted-pbx.mjs';

let bed;
let page;
let far;
const servers = [];
const consoleLines = [];

before(async () => {
  bed = await startPhoneBed({ query: '?chromium102', farEnds: true });
  page = bed.page;
  page.on('console', (message) => consoleLines.push(message.text()));
  far = await bed.registerFarEnds({ bjarni: '1102' });
  await far.bjarni.setIncoming({ mode: 'answer' });
});

after(async () => {
  for (const server of servers) await server.close();
  await bed?.close();
});

const state = (name) => page.evaluate((n) => window.T.state(n), name);
const registrations = (name) => page.evaluate((n) => window.T.states(n).map((s) => s.registration), name);
/** Waits until phone `name` is in the registration state `registration`. */
const waitRegistration = (name, registration = 'registered', ms = 10000) =>
  waitInPage(page, ([n, r]) => window.T.state(n).registration === r, [name, registration], ms);
/** Waits until the call of phone `name` is in the state `call`. */
const waitCall = (name, call, ms) => waitInPage(page, ([n, c]) => window.T.state(n).call === c, [name, call], ms);

/** Nothing escaped in the page: no uncaught error, no unhandled rejection. */
async function assertPageClean(what) {
  assert.deepEqual(bed.errors.map(String), [], `${what}: page errors`);
  assert.deepEqual(await page.evaluate(() => window.T.escapes()), [], `${what}: unhandled rejections`);
}

/**
 * A phone `name` started on anna's account through a scripted server of its own.
 * @param {string} name
 * @param {import('../support/scripted-pbx.mjs').Script} script
 * @param {{ contacts?: { name: string, extension: string }[] }} [options]
 */
async function startBehindScript(name, script, { contacts } = {}) {
  const server = await startScriptedPbx(bed.testbed.urls.wsDirect);
  servers.push(server);
  server.script = script;
  const options = { ...bed.account('anna'), wsUrl: server.url, domain: bed.testbed.domain, contacts };
  await page.evaluate(([n, o]) => {
    window.T.create(n);
    void window.T.start(n, o);
  }, [name, options]);
  return server;
}

/** A call from the phone to a far end through the test PBX: answered, then hung up, one more record. */
async function assertNormalCall(name) {
  const records = (await page.evaluate((n) => window.T.records(n), name)).length;
  await page.evaluate((n) => void window.T.phone(n).call('1102'), name);
  await waitCall(name, 'active', 10000);
  await page.evaluate((n) => window.T.phone(n).hangup(), name);
  await waitCall(name, 'idle', 5000);
  const count = () => page.evaluate((n) => window.T.records(n).length, name);
  await until('the call record', count, (n) => n === records + 1);
}

/** Our Contact of a REGISTER, without its expiry. */
const ourContact = (register) => register.header('contact').replace(/;expires=\d+/, '');
/** Answers the first `count` REGISTERs (all with Infinity) with `answer`; the rest go on to the test PBX. */
const firstRegisters =
  (count, answer) =>
  (message, io) => {
    if (message.method !== 'REGISTER' || count-- <= 0) return false;
    io.toPhone(answer(message));
    return true;
  };

const registrationCases = [
  {
    name: 'no-contact',
    what: 'REGISTER answered 200 without our Contact',
    script: firstRegisters(1, (r) => r.reply(200, 'OK')),
    // One scripted, then the back-off's retry through the PBX (a digest challenge and the answer to it).
    maxRegisters: 3,
    passes: 'connecting',
    ends: 'registered',
  },
  {
    name: 'loop-no-contact',
    what: 'every REGISTER answered 200 without our Contact, at once',
    script: firstRegisters(Infinity, (r) => r.reply(200, 'OK')),
    maxRegisters: 2,
    ends: 'connecting',
  },
  {
    name: 'no-expiry',
    what: 'REGISTER answered 200 whose binding lists no expiry',
    script: firstRegisters(1, (r) => r.reply(200, 'OK', [`Contact: ${ourContact(r)}`])),
    maxRegisters: 1,
    ends: 'registered',
  },
  {
    name: 'bad-expiry',
    what: 'REGISTER answered 200 whose Contact has a non-numeric expires',
    script: firstRegisters(1, (r) => r.reply(200, 'OK', [`Contact: ${ourContact(r)};expires=soon`])),
    maxRegisters: 1,
    ends: 'registered',
  },
  {
    name: 'min-expires-0',
    what: '423 with Min-Expires: 0',
    script: firstRegisters(1, (r) => r.reply(423, 'Interval Too Brief', ['Min-Expires: 0'])),
    maxRegisters: 3,
    passes: 'connecting',
    ends: 'registered',
  },
  {
    name: 'min-expires-low',
    what: '423 with Min-Expires below the floor',
    script: firstRegisters(1, (r) => r.reply(423, 'Interval Too Brief', ['Min-Expires: 5'])),
    maxRegisters: 3,
    passes: 'connecting',
    ends: 'registered',
  },
  {
    name: 'loop-500',
    what: 'every REGISTER answered 500 at once',
    script: firstRegisters(Infinity, (r) => r.reply(500, 'Server Internal Error')),
    maxRegisters: 2,
    ends: 'connecting',
  },
];

test('registration against broken answers: bounded REGISTERs, recovered or visibly not registered', async () => {
  const windowMs = 8000;
  const scripted = [];
  for (const c of registrationCases) scripted.push(await startBehindScript(c.name, c.script));
  for (const [i, c] of registrationCases.entries()) {
    const requests = () => scripted[i].requests('REGISTER');
    const [{ time: first }] = await until(`${c.what}: a first REGISTER`, requests, (r) => r.length > 0, 10000);
    // The count is bounded over a window from the phone's first REGISTER: judged once all of it has passed.
    await sleep(first + windowMs - Date.now());
    const registers = requests();
    const inWindow = registers.filter((r) => r.time - first < windowMs);
    assert.ok(inWindow.length >= 1 && inWindow.length <= c.maxRegisters, `${c.what}: ${inWindow.length} REGISTERs`);
    assert.ok(
      registers.every((r) => Number(r.message.header('expires')) >= 60),
      `${c.what}: expiries ${registers.map((r) => r.message.header('expires'))}`,
    );
    await waitRegistration(c.name, c.ends, 4000);
    if (c.passes) assert.ok((await registrations(c.name)).includes(c.passes), `${c.what}: passes ${c.passes}`);
  }
  await assertPageClean('registration cases');
  for (const c of registrationCases) {
    await assertNormalCall(c.name);
    await page.evaluate((n) => window.T.phone(n).stop(), c.name);
  }
  await assertPageClean('calls after the registration cases');
});

/** A request from the server to the phone, outside any dialog, as text. */
function strayRequest(method, uri, extra = [], cseq = `1 ${method}`) {
  return [
    `${method} ${uri} SIP/2.0`,
    `Via: SIP/2.0/WS scripted.invalid;branch=z9hG4bK${Math.floor(Math.random() * 1e9)}`,
    'Max-Forwards: 70',
    'From: <sip:scripted@pbx.test>;tag=scripted1',
    'To: <sip:1101@pbx.test>',
    `Call-ID: stray${Math.floor(Math.random() * 1e9)}`,
    `CSeq: ${cseq}`,
    ...extra,
    'Content-Length: 0',
    '',
    '',
  ].join('\r\n');
}

test('single frames on the input path: refused, dropped or answered as the RFC says; nothing escapes', async () => {
  const server = await startBehindScript('frames', () => false);
  await waitRegistration('frames');
  const contact = server.requests('REGISTER').at(-1).message.uriOf('contact');
  // The phone's answers to what the server sends go no further than the server.
  server.script = (message) => !message.isRequest && /(OPTIONS|PRACK)$/.test(message.header('cseq') ?? '');
  const frames = [
    {
      what: 'a response whose CSeq has no method',
      frame: new Sip(strayRequest('OPTIONS', contact)).reply(200, 'OK').replace(/^CSeq: .*$/m, 'CSeq: 1'),
      answers: [],
    },
    { what: 'an OPTIONS to a tel: URI', frame: strayRequest('OPTIONS', 'tel:1101'), answers: [416] },
    { what: 'an OPTIONS to an unknown scheme', frame: strayRequest('OPTIONS', 'foo:1101@pbx.test'), answers: [416] },
    {
      what: 'a 1 MB frame',
      frame: strayRequest('OPTIONS', contact, [`X-Padding: ${'x'.repeat(1 << 20)}`]),
      answers: [],
      log: /refused a frame of 10\d{5} bytes/,
    },
    // The same request small enough: the library answers it, so the silence above is the refusal.
    { what: 'an OPTIONS to our Contact', frame: strayRequest('OPTIONS', contact), answers: [200] },
  ];
  for (const f of frames) {
    const before = server.answers('OPTIONS').length;
    const logged = consoleLines.length;
    assert.ok(server.io.toPhone(f.frame), f.what);
    // An OPTIONS the phone always answers, sent after the frame on the same connection: once it is answered, the
    // frame has been read, and whatever the phone had to say to it has been said.
    const probe = strayRequest('OPTIONS', contact);
    const probeId = new Sip(probe).header('call-id');
    assert.ok(server.io.toPhone(probe), `${f.what}: the OPTIONS after it`);
    const answered = await until(
      `${f.what}: the answer to the OPTIONS sent after it`,
      () => server.answers('OPTIONS').slice(before),
      (list) => list.some((a) => a.message.header('call-id') === probeId),
      10000,
    );
    const answers = answered.filter((a) => a.message.header('call-id') !== probeId).map((a) => a.message.status);
    assert.deepEqual(answers, f.answers, f.what);
    if (f.log) {
      // The page's log reaches the test by its own way, after the wire's answer or before.
      const lines = () => consoleLines.slice(logged).filter((line) => f.log.test(line));
      await until(`${f.what}: its line in the log`, lines, (found) => found.length > 0, 5000);
      assert.equal(lines().length, 1, f.what);
    }
    assert.equal((await state('frames')).registration, 'registered', f.what);
    await assertPageClean(f.what);
    await assertNormalCall('frames');
  }
});

test('a PRACK inside a call gets a final answer, and the call goes on', async () => {
  const server = await startBehindScript('prack', () => false);
  await waitRegistration('prack');
  server.script = (message) => !message.isRequest && / PRACK$/.test(message.header('cseq') ?? '');
  await page.evaluate(() => void window.T.phone('prack').call('1102'));
  await waitCall('prack', 'active', 10000);
  const invite = server.requests('INVITE').at(-1).message;
  const ok = server.frames.find(
    (f) => f.from === 'pbx' && f.message.status === 200 && f.message.header('call-id') === invite.header('call-id'),
  ).message;
  server.io.toPhone(
    [
      `PRACK ${invite.uriOf('contact')} SIP/2.0`,
      'Via: SIP/2.0/WS scripted.invalid;branch=z9hG4bKprack1',
      'Max-Forwards: 70',
      `From: ${ok.header('to')}`,
      `To: ${invite.header('from')}`,
      `Call-ID: ${invite.header('call-id')}`,
      'CSeq: 1 PRACK',
      'RAck: 1 1 INVITE',
      'Content-Length: 0',
      '',
      '',
    ].join('\r\n'),
  );
  const answer = await until('the answer to the PRACK', () => server.answers('PRACK'), (a) => a.length === 1, 3000);
  assert.ok(answer[0].message.status >= 400, `PRACK answered ${answer[0].message.status}`);
  assert.equal((await state('prack')).call, 'active');
  await page.evaluate(() => window.T.phone('prack').hangup());
  await waitCall('prack', 'idle', 5000);
  await assertPageClean('PRACK');
  await assertNormalCall('prack');
});

test('a 183 with an SDP that does not parse: the call fails in its time, one record, nothing escapes', async () => {
  const server = await startBehindScript('early', (message, io) => {
    if (message.method === 'ACK' && message.requestUri.startsWith('sip:9183@')) return true;
    if (message.method !== 'INVITE' || !message.requestUri.startsWith('sip:9183@')) return false;
    const contact = ['Contact: <sip:9183@127.0.0.1;transport=ws>'];
    io.toPhone(message.reply(100, 'Trying'));
    const sdp = ['Content-Type: application/sdp'];
    io.toPhone(message.reply(183, 'Session Progress', [...contact, ...sdp], 'v=0\r\nthis is no session\r\n', 'e183'));
    setTimeout(() => io.toPhone(message.reply(486, 'Busy Here', [], '', 'e183')), 1000);
    return true;
  });
  await waitRegistration('early');
  await page.evaluate(() => void window.T.phone('early').call('9183'));
  await waitCall('early', 'dialing', 5000);
  await waitCall('early', 'idle', 5000);
  assert.equal((await page.evaluate(() => window.T.records('early'))).length, 1);
  assert.equal(server.requests('INVITE').length, 1);
  await assertPageClean('183 with a bad SDP');
  await assertNormalCall('early');
});

/**
 * A NOTIFY from a scripted presence server on the dialog a SUBSCRIBE opened (its 200 carried the To tag `tag`);
 * `edit` may break its header lines.
 */
function notifyOn(subscribe, tag, cseq, subscriptionState, { body = '', edit = (lines) => lines } = {}) {
  const lines = [
    `NOTIFY ${subscribe.uriOf('contact')} SIP/2.0`,
    `Via: SIP/2.0/WS scripted.invalid;branch=z9hG4bKn${tag}${cseq}`,
    'Max-Forwards: 70',
    `From: ${subscribe.header('to')};tag=${tag}`,
    `To: ${subscribe.header('from')}`,
    `Call-ID: ${subscribe.header('call-id')}`,
    `CSeq: ${cseq} NOTIFY`,
    'Event: dialog',
    `Subscription-State: ${subscriptionState}`,
    `Contact: ${subscribe.header('to')}`,
    ...(body ? ['Content-Type: application/dialog-info+xml'] : []),
    `Content-Length: ${Buffer.byteLength(body)}`,
  ];
  return `${edit(lines).join('\r\n')}\r\n\r\n${body}`;
}

/** A dialog-info document with one dialog in `state`. */
const dialogInfo = (state) =>
  `<?xml version="1.0"?><dialog-info xmlns="urn:ietf:params:xml:ns:dialog-info" version="1" state="full">` +
  `<dialog id="1"><state>${state}</state></dialog></dialog-info>`;

test('a subscription ended with retry-after is made again after that many seconds', async () => {
  const retryAfter = 3;
  const notifyAt = [];
  const server = await startBehindScript(
    'retry',
    (message, io) => {
      if (!message.isRequest) return / NOTIFY$/.test(message.header('cseq') ?? '');
      if (message.method !== 'SUBSCRIBE' || !message.requestUri.startsWith('sip:9300@')) return false;
      const tag = `sub${notifyAt.length}`;
      io.toPhone(message.reply(200, 'OK', ['Contact: <sip:9300@127.0.0.1;transport=ws>', 'Expires: 600'], '', tag));
      setTimeout(() => io.toPhone(notifyOn(message, tag, 1, 'active;expires=600')), 50);
      if (notifyAt.length === 0) {
        setTimeout(() => {
          notifyAt.push(Date.now());
          io.toPhone(notifyOn(message, tag, 2, `terminated;reason=probation;retry-after=${retryAfter}`));
        }, 300);
      } else notifyAt.push(Date.now());
      return true;
    },
    { contacts: [{ name: 'Skriftuð', extension: '9300' }] },
  );
  const subscribes = () => server.requests('SUBSCRIBE').filter((s) => s.message.requestUri.startsWith('sip:9300@'));
  await until('the second SUBSCRIBE', subscribes, (s) => s.length >= 2, 10000);
  const gap = subscribes()[1].time - notifyAt[0];
  assert.ok(gap >= retryAfter * 1000 - 100 && gap < retryAfter * 1000 + 2000, `subscribed again after ${gap} ms`);
  await sleep(1000);
  assert.equal(subscribes().length, 2, 'no more SUBSCRIBEs while the new one lives');
  await assertPageClean('retry-after');
  await assertNormalCall('retry');
});

test('broken NOTIFYs are answered with an error and the subscription and its presence go on', async () => {
  let subscribe;
  const server = await startBehindScript(
    'notify',
    (message, io) => {
      if (!message.isRequest) return / NOTIFY$/.test(message.header('cseq') ?? '');
      if (message.method !== 'SUBSCRIBE' || !message.requestUri.startsWith('sip:9400@')) return false;
      subscribe ??= message;
      io.toPhone(message.reply(200, 'OK', ['Contact: <sip:9400@127.0.0.1;transport=ws>', 'Expires: 600'], '', 'n1'));
      return true;
    },
    { contacts: [{ name: 'Skriftuð', extension: '9400' }] },
  );
  await until('the SUBSCRIBE', () => subscribe, Boolean, 10000);
  const presence = () => page.evaluate(() => window.T.state('notify').presence['9400']);
  let cseq = 0;
  /** Sends a NOTIFY; yields the phone's answer to it. */
  const send = async (subscriptionState, options) => {
    cseq += 1;
    const answered = server.answers('NOTIFY').length;
    assert.ok(server.io.toPhone(notifyOn(subscribe, 'n1', cseq, subscriptionState, options)));
    const [answer] = await until('the answer', () => server.answers('NOTIFY').slice(answered), (a) => a.length, 3000);
    return answer.message.status;
  };
  const without = (name) => (lines) => lines.filter((line) => !line.startsWith(`${name}:`));
  const replacing = (name, value) => (lines) =>
    lines.map((line) => (line.startsWith(`${name}:`) ? `${name}: ${value}` : line));
  const broken = [
    { what: 'no Event header', edit: without('Event'), status: 400 },
    { what: 'another event package', edit: replacing('Event', 'presence'), status: 489 },
    { what: 'no Subscription-State', edit: without('Subscription-State'), status: 400 },
    { what: 'an unknown subscription state', edit: replacing('Subscription-State', 'bogus'), status: 400 },
  ];
  // Each broken NOTIFY comes between two good ones that change the line state; the second must still count.
  let state = 'terminated';
  for (const b of broken) {
    state = state === 'confirmed' ? 'terminated' : 'confirmed';
    assert.equal(await send('active;expires=600', { body: dialogInfo(state) }), 200, b.what);
    assert.equal(await send('active;expires=600', { body: dialogInfo('early'), edit: b.edit }), b.status, b.what);
    const next = state === 'confirmed' ? 'terminated' : 'confirmed';
    assert.equal(await send('active;expires=600', { body: dialogInfo(next) }), 200, `after ${b.what}`);
    await until(`presence after ${b.what}`, presence, (p) => p === (next === 'confirmed' ? 'busy' : 'idle'), 3000);
    state = next;
  }
  // The NOTIFY that ends the subscription still tells the line state.
  assert.equal(await send('active;expires=600', { body: dialogInfo('terminated') }), 200);
  await until('idle', presence, (p) => p === 'idle', 3000);
  assert.equal(await send('terminated;reason=noresource', { body: dialogInfo('confirmed') }), 200);
  await until('the final NOTIFY read', presence, (p) => p === 'busy', 3000);
  assert.equal(server.requests('SUBSCRIBE').filter((s) => s.message.requestUri.startsWith('sip:9400@')).length, 1);
  // A NOTIFY outside any dialog is no subscription of ours.
  const stray = notifyOn(subscribe, 'n1', 1, 'active;expires=600', {
    edit: (lines) => lines.map((line) => (line.startsWith('To:') ? line.replace(/;tag=[^;>]*/, '') : line)),
  }).replace(/^Call-ID: .*$/m, 'Call-ID: unsolicited1');
  const answered = server.answers('NOTIFY').length;
  assert.ok(server.io.toPhone(stray));
  const [answer] = await until('the answer', () => server.answers('NOTIFY').slice(answered), (a) => a.length, 3000);
  assert.equal(answer.message.status, 481);
  await assertPageClean('broken NOTIFYs');
});

test('a WebSocket handshake the server never answers is given up within 5 s, and the phone connects again', async () => {
  const server = await startBehindScript('handshake', () => false);
  await waitRegistration('handshake');
  server.stallHandshakes(1);
  server.cut();
  await until('the stalled handshake', () => server.stalled.length, (n) => n === 1, 5000);
  // A start while the attempt hangs fails within the bound and says what failed.
  const options = { ...bed.account('anna'), wsUrl: server.url, domain: bed.testbed.domain };
  await within(page.evaluate(([n, o]) => window.T.start(n, o), ['handshake', options]), 6000, 'start');
  const failed = await state('handshake');
  assert.equal(failed.registration, 'failed');
  assert.equal(failed.error, `Tenging við símstöð opnaðist ekki innan 5 s: ${server.url}`);
  // The reconnection gives the hung attempt up after 5 s, and its next attempt, 4 s later, goes through.
  await waitRegistration('handshake');
  const gap = server.opened.at(-1) - server.stalled[0];
  assert.ok(gap >= 8500 && gap < 11000, `connected again ${gap} ms after the hung handshake`);
  await assertPageClean('stalled handshake');
  await assertNormalCall('handshake');
});

test('a second 200 from another branch of a forked call ends that branch alone; the call on screen goes on', async () => {
  const fork = 'sip:fork2@127.0.0.1;transport=ws';
  const server = await startBehindScript('forked', (message, io) => {
    if (!message.isRequest || !message.requestUri?.startsWith('sip:fork2@')) return false;
    if (message.method === 'BYE') io.toPhone(message.reply(200, 'OK'));
    return true;
  });
  await waitRegistration('forked');
  const since = await far.bjarni.nextSeq();
  await page.evaluate(() => void window.T.phone('forked').call('1102'));
  await waitCall('forked', 'active', 10000);
  const invite = server.requests('INVITE').at(-1).message;
  const callId = invite.header('call-id');
  const answered = server.frames.find(
    (f) => f.from === 'pbx' && f.message.status === 200 && f.message.header('call-id') === callId,
  ).message;
  await until('the ACK', () => server.requests('ACK').filter((a) => a.message.header('call-id') === callId), (a) => a.length, 3000);
  // The same answer as from a second branch of the fork: its own To tag and Contact, no route through the PBX.
  const second = answered.text
    .replace(/^(To|t):(.*);tag=[^;\r\n]+/m, '$1:$2;tag=fork2')
    .replace(/^(Contact|m):.*$/m, `Contact: <${fork}>`)
    .replace(/^Record-Route:.*\r\n/gm, '');
  server.io.toPhone(second);
  const toFork = (method) => server.requests(method).filter((r) => r.message.requestUri.startsWith('sip:fork2@'));
  await until('the BYE to the second branch', () => toFork('BYE'), (b) => b.length === 1, 3000);
  assert.equal(toFork('ACK').length, 1);
  assert.deepEqual(
    server.requests('BYE').filter((b) => b.message.header('call-id') === callId).map((b) => b.message.requestUri),
    [toFork('BYE')[0].message.requestUri],
    'no BYE but the second branch',
  );
  await sleep(500);
  assert.equal((await state('forked')).call, 'active');
  const [incoming] = (await far.bjarni.calls()).filter((c) => c.direction === 'incoming').slice(-1);
  assert.equal(incoming.state, 'confirmed', 'the first branch keeps its call');
  await far.bjarni.expectAudio(incoming.id);
  await page.evaluate(() => window.T.phone('forked').hangup());
  await waitCall('forked', 'idle', 5000);
  await far.bjarni.waitFor('ended', { id: incoming.id }, { since });
  assert.equal((await page.evaluate(() => window.T.records('forked'))).length, 1);
  await assertPageClean('forked second answer');
});

test('a 200 without SDP or with SDP that does not parse ends the call, says so and leaves no library session', async () => {
  const answers = {
    9201: { what: 'a 200 without SDP', headers: [], body: '' },
    9202: { what: 'a 200 whose SDP does not parse', headers: ['Content-Type: application/sdp'], body: 'v=0\r\nno\r\n' },
  };
  const server = await startBehindScript('answers', (message, io) => {
    const number = /^sip:(\d+)@/.exec(message.requestUri ?? '')?.[1];
    const answer = answers[number];
    if (!message.isRequest || !answer) return false;
    const contact = `Contact: <sip:${number}@127.0.0.1;transport=ws>`;
    if (message.method === 'INVITE') io.toPhone(message.reply(200, 'OK', [contact, ...answer.headers], answer.body));
    if (message.method === 'BYE') io.toPhone(message.reply(200, 'OK'));
    return true;
  });
  await waitRegistration('answers');
  for (const [number, answer] of Object.entries(answers)) {
    const records = (await page.evaluate(() => window.T.records('answers'))).length;
    await page.evaluate((n) => void window.T.phone('answers').call(n), number);
    await until(`${answer.what}: the records`, () => page.evaluate(() => window.T.records('answers')), (r) => r.length > records);
    const after = await state('answers');
    assert.equal(after.call, 'idle', answer.what);
    assert.equal(after.error, 'Svar viðmælanda lýsti engu nothæfu hljóði (SDP); símtalinu var slitið', answer.what);
    const sent = (method) => server.requests(method).filter((r) => r.message.requestUri.startsWith(`sip:${number}@`));
    await until(`${answer.what}: the BYE`, () => sent('BYE'), (b) => b.length === 1, 3000);
    assert.equal(sent('ACK').length, 1, answer.what);
    assert.deepEqual(await page.evaluate(() => window.T.strayLibrarySessions('answers')), [], answer.what);
  }
  await assertPageClean('answers without usable SDP');
  await assertNormalCall('answers');
  assert.deepEqual(await page.evaluate(() => window.T.strayLibrarySessions('answers')), []);
});

test('incoming calls without a usable offer: Svara ends them with a final answer and one record, never rings on', async () => {
  const server = await startBehindScript('unanswerable', (message, io) => {
    if (!message.header('call-id')?.startsWith('in-')) return false;
    if (message.method === 'BYE') io.toPhone(message.reply(200, 'OK'));
    return true;
  });
  await waitRegistration('unanswerable');
  const contact = server.requests('REGISTER').at(-1).message.uriOf('contact');
  const records = () => page.evaluate(() => window.T.records('unanswerable'));
  let sequence = 0;
  /** Sends an INVITE with `body` as its offer; yields its Call-ID once the phone rings. */
  const invite = async (body) => {
    sequence += 1;
    const callId = `in-${sequence}-${Date.now()}`;
    server.io.toPhone(scriptedInvite(contact, { domain: bed.testbed.domain, callId, body, tag: `in${sequence}` }));
    await waitCall('unanswerable', 'ringing', 5000);
    return callId;
  };
  const fromPhone = (callId) => server.frames.filter((f) => f.from === 'phone' && f.message.header('call-id') === callId);
  const finalAnswer = (callId) =>
    until('a final answer', () => fromPhone(callId).filter((f) => f.message.status >= 200), (f) => f.length, 10000);

  // No codec in common: a final 488, no answer time, and a text that says what failed.
  const before = (await records()).length;
  const refused = await invite(offerWith([18, 'G729/8000'], [101, 'telephone-event/8000']));
  await within(page.evaluate(() => window.T.phone('unanswerable').answer()), 5000, 'Svara');
  assert.equal((await finalAnswer(refused))[0].message.status, 488);
  await waitCall('unanswerable', 'idle', 5000);
  const afterRefusal = await records();
  assert.equal(afterRefusal.length, before + 1);
  assert.equal(afterRefusal.at(-1).answeredAt, undefined);
  assert.equal(
    (await state('unanswerable')).error,
    'Ekki var hægt að svara: símtalið bauð ekkert hljóðmerkjamál sem síminn styður',
  );

  // No offer at all: the 200 carries ours (RFC 3261); an ACK that brings no answer ends the call with a BYE.
  const late = await invite('');
  await within(page.evaluate(() => window.T.phone('unanswerable').answer()), 5000, 'Svara');
  const [ok] = await finalAnswer(late);
  assert.equal(ok.message.status, 200);
  assert.match(ok.message.text, /\r\nm=audio [1-9]/);
  server.io.toPhone(
    [
      `ACK ${ok.message.uriOf('contact')} SIP/2.0`,
      `Via: SIP/2.0/WS scripted.invalid;branch=z9hG4bKack${late}`,
      'Max-Forwards: 70',
      `From: ${ok.message.header('from')}`,
      `To: ${ok.message.header('to')}`,
      `Call-ID: ${late}`,
      'CSeq: 1 ACK',
      'Content-Length: 0',
      '',
      '',
    ].join('\r\n'),
  );
  await until('the BYE', () => fromPhone(late).filter((f) => f.message.method === 'BYE'), (b) => b.length === 1, 5000);
  await waitCall('unanswerable', 'idle', 5000);
  assert.equal((await records()).length, before + 2);
  assert.deepEqual(await page.evaluate(() => window.T.strayLibrarySessions('unanswerable')), []);
  await assertPageClean('calls without a usable offer');
  await assertNormalCall('unanswerable');
});
