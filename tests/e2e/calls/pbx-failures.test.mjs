// Calls a broken PBX spoils, as the user sees them in the main view as built: the phone signs in through the
// configuration service of the test PBX, whose document sends it to a scripted SIP-over-WebSocket server on loopback
// that registers it and answers its calls the broken ways. The status line names what failed, in Icelandic, and the
// phone is ready for the next call. Screenshots go to test-artifacts/screenshots/.
import assert from 'node:assert/strict';
import { after, afterEach, before, test } from 'node:test';
import { until } from '../support/phone-harness.mjs';
import { startMainViewBed } from '../support/main-view-bed.mjs';
import { offerWith, scriptedInvite, startScriptedPbx } from '../support/scripted-pbx.mjs';

let bed;
let page;
let server;

/** The test PBX's own WebSocket port (the scripted server answers everything itself here). */
const wsPort = 8080;

/** The scripted server as registrar: REGISTER bound for 600 s, SUBSCRIBE refused; the rest goes to `calls`. */
const registrar = (calls) => (message, io) => {
  if (message.method === 'REGISTER') {
    io.toPhone(message.reply(200, 'OK', [`Contact: ${message.header('contact')}`, 'Expires: 600']));
    return true;
  }
  if (message.method === 'SUBSCRIBE') {
    io.toPhone(message.reply(403, 'Forbidden'));
    return true;
  }
  return calls(message, io);
};

before(async () => {
  server = await startScriptedPbx(`ws://127.0.0.1:${wsPort}`);
  server.script = registrar(() => true);
  bed = await startMainViewBed({
    testbed: { wsPort, configTransform: (doc) => ({ ...doc, sip: { ...doc.sip, wsUrl: server.url } }) },
  });
  ({ page } = bed);
});

after(async () => {
  await bed?.close();
  await server?.close();
});

afterEach(() => {
  assert.deepEqual(bed.errors, []);
});

const input = () => page.locator('.dialer input');
const callKey = () => page.locator('.keys > :nth-child(14)');

test('a call answered without SDP ends at once and the status line says why', async () => {
  server.script = registrar((message, io) => {
    const contact = `Contact: <${message.requestUri}>`;
    // 9201 answers without SDP; 9202 only rings.
    if (message.method === 'INVITE' && message.requestUri.startsWith('sip:9201@')) {
      io.toPhone(message.reply(200, 'OK', [contact]));
    }
    if (message.method === 'INVITE' && message.requestUri.startsWith('sip:9202@')) {
      io.toPhone(message.reply(180, 'Ringing', [contact], '', 'ringing'));
    }
    if (message.method === 'BYE' || message.method === 'CANCEL') io.toPhone(message.reply(200, 'OK'));
    return true;
  });
  await input().fill('9201');
  await callKey().click();
  await bed.waitStatus('Svar viðmælanda lýsti engu nothæfu hljóði (SDP); símtalinu var slitið');
  await until('the BYE', () => server.requests('BYE'), (b) => b.length === 1, 3000);
  await bed.shot('calls-failed-answer-without-sdp');
  // The next call shows its own progress again.
  await input().fill('9202');
  await callKey().click();
  await bed.waitStatus(/^Hringi…/);
  const rang = () => server.frames.filter((f) => f.from === 'server' && f.message.status === 180);
  await until('the far end rings', rang, (r) => r.length === 1, 5000);
  await callKey().click();
  await bed.waitStatus('Tilbúið');
});

test('an incoming call with no codec in common: Svara ends it and the status line says why', async () => {
  const contact = server.requests('REGISTER').at(-1).message.uriOf('contact');
  const callId = `in-view-${Date.now()}`;
  server.script = registrar(() => true);
  server.io.toPhone(
    scriptedInvite(contact, { domain: bed.testbed.domain, callId, body: offerWith([18, 'G729/8000']) }),
  );
  await bed.waitStatus(/^Símtal berst/);
  await callKey().click();
  await bed.waitStatus('Ekki var hægt að svara: símtalið bauð ekkert hljóðmerkjamál sem síminn styður');
  const answers = server.frames.filter((f) => f.from === 'phone' && f.message.header('call-id') === callId);
  assert.equal(answers.at(-1).message.status, 488);
  assert.equal(await callKey().getAttribute('title'), 'Hringja');
  await bed.shot('calls-failed-no-common-codec');
});
