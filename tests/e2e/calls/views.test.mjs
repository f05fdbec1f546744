// The dialer and the people panel of the main view as a user drives them, in Chromium, through the test PBX with
// sip.js far ends: typing, pasting, the keypad and the call key; calls from both that reach the far end with audio
// both ways; hold, mute, DTMF, blind and attended transfer and pickup from the buttons; colleagues' line states.
// Screenshots of each call state and every line state go to test-artifacts/screenshots/.
import assert from 'node:assert/strict';
import { after, afterEach, before, test } from 'node:test';
import { sleep, until } from '../support/phone-harness.mjs';
import { keeps } from '../support/poll.mjs';
import { startMainViewBed } from '../support/main-view-bed.mjs';

const answering = { mode: 'answer' };
let bed;
let page;
let far;

before(async () => {
  bed = await startMainViewBed({
    farEnds: { bjarni: '1002', gudrun: '1103', dadi: '1004', jon: '5551201' },
    // The dialpad view and the people panel.
    viewport: { width: 660, height: 640 },
    storage: { 'softphone.peopleOpen': 'open' },
    testbed: {
      // A colleague whose numbers the PBX does not know: no line state ever arrives.
      configTransform: (doc) => ({
        ...doc,
        directory: [...doc.directory, { name: 'Nýr starfsmaður', extension: '1099', softphone: '' }],
      }),
    },
  });
  ({ page, far } = bed);
});

after(async () => {
  await bed?.close();
});

afterEach(async () => {
  await bed.settle();
  for (const fe of Object.values(far)) await fe.setIncoming({ mode: 'manual' });
  await clearInput();
  assert.deepEqual(bed.errors, []);
});

const input = () => page.locator('.dialer input');
const callKey = () => page.locator('.keys > :nth-child(14)');
const action = (label) => page.locator('.call-actions button', { hasText: label });
const keypadKey = (key) => page.locator('.keys button', { has: page.locator('.digit', { hasText: key }) });
const row = (name) => page.locator('.people li', { hasText: name });

async function clearInput() {
  await input().fill('');
  // Typing then goes to the window again, as after a click outside the input.
  await page.evaluate(() => /** @type {HTMLElement | null} */ (document.activeElement)?.blur());
}

/** Pastes text onto the page outside any field, as Ctrl+V with that text on the clipboard does. */
function pasteOutside(text) {
  return page.evaluate((t) => {
    const data = new DataTransfer();
    data.setData('text/plain', t);
    document.body.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
  }, text);
}

/** Energy a far end received on a call over `ms`. */
async function farHeard(fe, id, ms = 1200) {
  const first = await fe.stats(id);
  await sleep(ms);
  const second = await fe.stats(id);
  return second.totalAudioEnergy - first.totalAudioEnergy;
}

/** The call reached `fe` and, once answered, audio flows both ways. */
async function expectTalking(fe, id) {
  await bed.waitStatus(/^Í símtali/);
  await fe.expectAudio(id);
  assert.ok((await bed.heard(0, 1000)) > 1e-4, 'the phone hears the far end');
}

test('typed and pasted text dials its number; the call reaches the far end with audio both ways', async () => {
  await far.bjarni.setIncoming({ mode: 'manual' });
  // Typed outside the input: appended; Backspace erases; a paste outside the input is trimmed and appended.
  await page.keyboard.type('9');
  await page.keyboard.press('Backspace');
  await pasteOutside('  10 02\n');
  // The erase key takes no focus from a click, so a Space after it erases nothing more.
  await page.locator('.keys .backspace').click();
  await page.keyboard.press(' ');
  await page.keyboard.type('2');
  assert.equal(await input().inputValue(), '10 02');
  await bed.shot('calls-dialer-idle-typed');

  const since = await far.bjarni.nextSeq();
  await callKey().click();
  const incoming = await far.bjarni.waitForIncoming({ since });
  assert.equal(incoming.to, '1002');
  await bed.waitStatus(/^Hringi…/);
  assert.equal(await callKey().getAttribute('title'), 'Leggja á');
  await bed.shot('calls-dialer-dialing');
  await far.bjarni.answer(incoming.id);
  await expectTalking(far.bjarni, incoming.id);
  assert.equal(await input().inputValue(), '10 02', 'the number stays for the whole call');
  await bed.shot('calls-dialer-active');

  await callKey().click();
  await bed.waitStatus('Tilbúið');
  await far.bjarni.waitFor('ended', { id: incoming.id }, { since });
  assert.equal(await input().inputValue(), '');
});

test('a lone plus or a text without digits cannot be dialled', async () => {
  for (const text of ['+', '*#', 'abc']) {
    await input().fill(text);
    assert.equal(await callKey().isDisabled(), true, text);
    await input().press('Enter');
  }
  await keeps('the dialpad ready', () => bed.status(), (status) => status === 'Tilbúið', 1000);
});

test('hold, mute and DTMF from the buttons and keys of an answered incoming call', async () => {
  const id = await far.jon.call('1101');
  await bed.waitStatus(/^Símtal berst/);
  assert.equal(await callKey().getAttribute('title'), 'Svara');
  assert.equal(await page.locator('.keys button.hangup[title="Hafna"]').count(), 1);
  await bed.shot('calls-dialer-ringing');
  await callKey().click();
  await far.jon.waitFor('confirmed', { id });
  await expectTalking(far.jon, id);
  // Nor does the call key: a Space after answering with the mouse must not hang up.
  assert.equal(await page.evaluate(() => document.activeElement?.tagName), 'BODY');
  await page.keyboard.press(' ');
  await keeps('the call going on', () => bed.status(), (status) => /^Í símtali/.test(status), 1000);

  const since = await far.jon.nextSeq();
  await keypadKey('5').click();
  await page.keyboard.press('#');
  await far.jon.waitFor('dtmf', { id, tone: '5' }, { since });
  await far.jon.waitFor('dtmf', { id, tone: '#' }, { since });

  const heardBefore = await farHeard(far.jon, id);
  await action('Þagga').click();
  await until('muted', () => action('Af þöggun').count(), (n) => n === 1);
  // What was sent just before the mute still plays at the far end for a while (longer on a busy machine): the
  // window is measured once that has ended.
  await until('the far end hears the mute', () => farHeard(far.jon, id, 300), (e) => e < heardBefore / 40, 10000);
  const heardMuted = await farHeard(far.jon, id);
  assert.ok(heardMuted < heardBefore / 10, `muted: ${heardMuted} against ${heardBefore}`);

  await action('Setja í bið').click();
  await far.jon.waitFor('hold', { id }, { since });
  await bed.waitStatus(/^Í bið/);
  assert.equal(await page.locator('.call-actions button.on').count(), 2);
  await bed.shot('calls-dialer-muted-held');
  await action('Taka úr bið').click();
  await far.jon.waitFor('unhold', { id }, { since });
  await action('Af þöggun').click();
  await bed.waitStatus(/^Í símtali/);
  await until('unmuted', () => action('Þagga').count(), (n) => n === 1);
  await far.jon.hangup(id);
});

test('blind transfer from the dialer: the caller is moved to the typed number', async () => {
  await far.gudrun.setIncoming(answering);
  const id = await far.jon.call('1101');
  await bed.waitStatus(/^Símtal berst/);
  await page.keyboard.press('Enter');
  await expectTalking(far.jon, id);

  await action('Flytja').click();
  assert.equal(await input().getAttribute('placeholder'), 'Flytja á númer eða veldu starfsmann');
  assert.equal(await action('Flytja beint').isDisabled(), true);
  await input().fill('1103');
  await bed.shot('calls-dialer-transfer-mode');
  const since = await far.jon.nextSeq();
  const gudrunSince = await far.gudrun.nextSeq();
  await action('Flytja beint').click();
  const refer = await far.jon.waitFor('refer', { id }, { since });
  assert.match(refer.referTo, /sip:1103@pbx\.test/);
  const arrived = await far.gudrun.waitForIncoming({ since: gudrunSince });
  assert.equal(arrived.from, '5551201');
  // Once the target answers, the caller ends our call: the dialer is ready again and the caller talks to the target.
  const moved = await far.jon.waitFor('transfer-call', { from: id }, { since });
  await bed.waitStatus('Tilbúið');
  await far.jon.expectAudio(moved.id);
  await far.gudrun.expectAudio(arrived.id);
  await far.gudrun.hangup(arrived.id);
});

test('attended transfer from the people panel: consult, then complete from the dialer', async () => {
  await far.bjarni.setIncoming(answering);
  const id = await far.jon.call('1101');
  await bed.waitStatus(/^Símtal berst/);
  await callKey().click();
  await expectTalking(far.jon, id);

  const jonSince = await far.jon.nextSeq();
  const bjarniSince = await far.bjarni.nextSeq();
  await row('Bjarni').locator('button[title="Flytja með kynningu"]').click();
  const consultLeg = await far.bjarni.waitForIncoming({ since: bjarniSince });
  assert.equal(consultLeg.to, '1002', 'the colleague is consulted on the desk extension');
  await bed.waitStatus(/^Kynning · 1002 — /);
  assert.deepEqual(
    await page.locator('.call-actions button').allTextContents(),
    ['Þagga', 'Ljúka flutningi', 'Aftur í símtal'],
  );
  await bed.shot('calls-dialer-consult');
  await action('Ljúka flutningi').click();
  const refer = await far.jon.waitFor('refer', { id }, { since: jonSince });
  assert.match(decodeURIComponent(refer.referTo), /Replaces=/i);
  // The colleague's phone ends the consult leg and the caller our call: both end without a press here.
  const moved = await far.jon.waitFor('transfer-call', { from: id }, { since: jonSince });
  await bed.waitStatus('Tilbúið');
  await far.jon.waitFor('confirmed', { id: moved.id }, { since: jonSince });
  await far.jon.expectAudio(moved.id);
  await far.jon.hangup(moved.id);
});

const dotState = async (name) => (await row(name).locator('.dot').getAttribute('class')).replace('dot dot-', '');
const waitDot = (name, wanted) => until(`${name} ${wanted}`, () => dotState(name), (v) => v === wanted, 10000);

test("colleagues' dots follow their calls; a call from the panel and a pickup reach them with audio", async () => {
  // Guðrún takes a call from outside; Bjarni calls Daði's desk, which rings until it is picked up; the user and
  // the new colleague stay as they are.
  await waitDot('Anna', 'idle');
  await waitDot('Guðrún', 'idle');
  assert.equal(await dotState('Nýr starfsmaður'), 'unknown');
  await far.gudrun.setIncoming(answering);
  const talking = await far.jon.call('1103');
  await far.jon.waitFor('confirmed', { id: talking });
  await waitDot('Guðrún', 'busy');
  const ringing = await far.bjarni.call('1004');
  await waitDot('Daði', 'ringing');
  const pickupTitle = await row('Daði').locator('button').getAttribute('title');
  assert.equal(pickupTitle, 'Taka símtalið sem hringir hjá starfsmanni');
  assert.equal(await row('Daði').locator('.detail').textContent(), '1004 · Hringir');
  assert.equal(await row('Guðrún').locator('.detail').textContent(), '1003 · Á tali');
  await bed.shot('calls-people-every-state');

  // Picking up Daði's ringing call: Bjarni's call comes to us, answered, with audio both ways.
  const since = await far.bjarni.nextSeq();
  await row('Daði').locator('button').click();
  const picked = await far.bjarni.waitFor('picked-up', { id: ringing }, { since });
  await expectTalking(far.bjarni, picked.by);
  await waitDot('Daði', 'idle');
  await waitDot('Anna', 'busy');
  await callKey().click();
  await bed.waitStatus('Tilbúið');
  await waitDot('Bjarni', 'idle');
  await far.jon.hangup(talking);
  await waitDot('Guðrún', 'idle');

  // A call from the panel, made while another view shows, goes to the colleague's desk extension and brings the
  // dialpad with the call's status back.
  await far.dadi.setIncoming(answering);
  const dadiSince = await far.dadi.nextSeq();
  await bed.show('Símtöl');
  await row('Daði').locator('button[title="Hringja"]').click();
  const incoming = await far.dadi.waitForIncoming({ since: dadiSince });
  assert.equal(incoming.to, '1004');
  assert.equal(await page.locator('main.dialer').count(), 1, 'the dialpad is shown');
  await expectTalking(far.dadi, incoming.id);
  await waitDot('Daði', 'busy');
  await callKey().click();
  await waitDot('Daði', 'idle');
});

test('a colleague placing a call shows as ringing with the call button; a refused call says why', async () => {
  // Guðrún calls out from her second number: her line rings, but nothing rings at her phone to be picked up.
  const jonSince = await far.jon.nextSeq();
  const placed = await far.gudrun.call('5551201');
  await far.jon.waitForIncoming({ since: jonSince });
  await waitDot('Guðrún', 'ringing');
  assert.equal(await row('Guðrún').locator('.detail').textContent(), '1003 · Hringir');
  assert.deepEqual(await row('Guðrún').locator('button').evaluateAll((buttons) => buttons.map((b) => b.title)), [
    'Hringja',
  ]);
  await bed.shot('calls-people-colleague-calling-out');
  await far.gudrun.hangup(placed);
  await waitDot('Guðrún', 'idle');

  // A number the PBX does not know: the status line says so, not "Tilbúið" as if nothing had happened.
  await input().fill('9999');
  await input().press('Enter');
  await bed.waitStatus('Númerið fannst ekki');
  assert.equal(await callKey().getAttribute('title'), 'Hringja');
  await bed.shot('calls-dialer-call-refused');
});

test('the status line says why a call could not start or did not last', async () => {
  // A microphone another program holds: the call does not start and the line says so.
  await page.evaluate(() => {
    const media = navigator.mediaDevices;
    const real = media.getUserMedia.bind(media);
    media.getUserMedia = () => {
      media.getUserMedia = real;
      return Promise.reject(new DOMException('Could not start audio source', 'NotReadableError'));
    };
  });
  const since = await far.bjarni.nextSeq();
  await input().fill('1002');
  await callKey().click();
  await bed.waitStatus('Hljóðneminn er í notkun annars staðar eða svarar ekki');
  await bed.shot('calls-status-microphone-busy');
  assert.equal((await far.bjarni.events()).filter((e) => e.seq >= since && e.type === 'incoming').length, 0);

  // A call whose far end's media goes away without a word in SIP ends with its reason once the engine gives up.
  await far.bjarni.setIncoming(answering);
  await callKey().click();
  const incoming = await far.bjarni.waitForIncoming({ since });
  await expectTalking(far.bjarni, incoming.id);
  await far.bjarni.dropMedia(incoming.id);
  await bed.waitStatus('Hljóðsamband brást; símtalinu var slitið', 40000);
  await bed.shot('calls-status-media-failed');
  await far.bjarni.waitFor('ended', { id: incoming.id, originator: 'remote' }, { since });
});
