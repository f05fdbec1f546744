// The main window of the real shell signed in to the test PBX through its sign-in window: registered, calling, in a
// call, both transfers as a user makes them, the other views and both side panels, each saved as a picture of the
// real window under test-artifacts/screenshots/.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { launchFarEnds } from '../../../testbed/far-end/index.mjs';
import { startTestbed } from '../../../testbed/index.mjs';
import { startDisplay } from '../support/display.mjs';
import { launchShell, makeUserHome, submitSignInForm, testEngineFlags, trustCa } from '../support/shell.mjs';
import { screenshotsDir } from '../support/paths.mjs';
import { typeNumber } from '../support/signed-in-shell.mjs';
import { saveWindowShot } from '../support/x11.mjs';

/**
 * Where the drawing inside a box of a saved window picture lies, as [left, right] offsets from the box's left edge
 * (the box's own background, taken from its corner, does not count).
 */
function inkSpan(name, { x, y, width, height }) {
  const box = `${Math.round(width)}x${Math.round(height)}+${Math.round(x)}+${Math.round(y)}`;
  const picture = path.join(screenshotsDir, `${name}.png`);
  const trim = execFileSync('convert', [picture, '-crop', box, '+repage', '-fuzz', '15%', '-format', '%@', 'info:']);
  const [, inkWidth, , left] = /^(\d+)x(\d+)\+(\d+)\+(\d+)$/.exec(trim.toString().trim()).map(Number);
  return [left, left + inkWidth];
}


describe('the main window signed in', () => {
  let screen;
  let testbed;
  let home;
  let shell;
  let page;
  let farEnds;
  let bjarni;
  let gudrun;
  let jon;

  before(async () => {
    screen = await startDisplay();
    testbed = await startTestbed({ turn: false });
    home = await makeUserHome();
    await trustCa(home, testbed.ca.path);
    farEnds = await launchFarEnds(testbed);
    bjarni = await farEnds.register('1002', { incoming: { mode: 'manual' } });
    gudrun = await farEnds.register('1003', { incoming: { mode: 'answer' } });
    jon = await farEnds.register('5551201');
    shell = await launchShell({
      displayEnv: screen.env,
      home,
      engineFlags: [...testEngineFlags, `"--host-resolver-rules=MAP ${testbed.hostname} 127.0.0.1"`],
    });
    page = await shell.openPage();
    await page.waitFor(`document.querySelector('.app .rail') !== null`);
    await signInOnForm();
    await page.waitFor(`document.querySelector('.mark')?.title === 'Tilbúið'`, 30000);
  });

  after(async () => {
    await shell?.stop();
    await farEnds?.close();
    await testbed?.stop();
    await screen?.stop();
    await home?.remove();
  });

  /** Signs in as Anna on the PBX's form in the shell's sign-in window. */
  const signInOnForm = () => submitSignInForm(shell.port, { login: 'anna', password: 'anna-pw-1001' });

  const status = () => page.evaluate(`document.querySelector('main .status')?.textContent`);
  const waitStatus = (text) =>
    page.waitFor(`document.querySelector('main .status')?.textContent === ${JSON.stringify(text)}`, 15000);
  const click = (selector) =>
    page.evaluate(`(document.querySelector(${JSON.stringify(selector)}).click(), true)`);
  const shot = (name) => saveWindowShot(screen.env, page, name);
  /** Clicks the in-call action labelled `label`. */
  const action = (label) =>
    page.evaluate(`(() => {
      const button = [...document.querySelectorAll('.call-actions button')].find((b) => b.textContent === ${JSON.stringify(label)});
      button.click();
      return true;
    })()`);
  /** Jón calls and the user answers; yields Jón's id of the call once it is up. */
  const answerJon = async () => {
    const since = await jon.nextSeq();
    const id = await jon.call('1101');
    await waitStatus('Símtal berst · Jón Sigurðsson');
    await click('.keys button.call');
    await waitStatus('Í símtali · Jón Sigurðsson');
    await jon.waitFor('confirmed', { id }, { since });
    return { id, since };
  };
  /** The newest history rows as [shown name, direction, outcome class]. */
  const historyRows = (n) =>
    page.evaluate(`[...document.querySelectorAll('main.history li')].slice(0, ${n}).map((li) => [
      li.querySelector('.name').textContent, li.querySelector('.direction').title, li.className,
    ])`);

  it('is registered and idle on the dialpad', async () => {
    await waitStatus('Tilbúið');
    assert.equal(await page.evaluate(`document.querySelector('.presence').className`), 'presence presence-registered');
    // The wordmark's name is set in the heading face, the only text on the dialpad that uses it.
    await page.waitFor(
      `[...document.fonts].some((font) => font.family.includes('Cormorant Garamond') && font.status === 'loaded')`,
    );
    await shot('registered-idle');
  });

  it('calls a colleague and talks', async () => {
    const since = await bjarni.nextSeq();
    await typeNumber(page, '1002');
    await click('.keys button.call');
    await waitStatus('Hringi… · 1002');
    await shot('calling');
    await bjarni.answer((await bjarni.waitForIncoming({ since })).id);
    await waitStatus('Í símtali · 1002');
    await shot('in-call');
    await click('.keys button.hangup');
    await waitStatus('Tilbúið');
    assert.equal(await status(), 'Tilbúið');
  });

  it('moves a caller to a colleague blind: the phone is ready again and the two talk', async () => {
    const { id, since } = await answerJon();
    await action('Flytja');
    await page.waitFor(`document.querySelector('main.dialer input').placeholder === 'Flytja á númer eða veldu starfsmann'`);
    await shot('transfer-mode');
    // The hint shows whole in the narrowest window: its drawing stops short of both edges of the field.
    const field = await page.evaluate(`(() => {
      const { x, y, width, height } = document.querySelector('main.dialer input').getBoundingClientRect();
      return { x, y, width, height };
    })()`);
    const [left, right] = inkSpan('transfer-mode', field);
    assert.ok(left >= 1 && right <= Math.round(field.width) - 1, `the hint is drawn from ${left} to ${right} px`);
    const gudrunSince = await gudrun.nextSeq();
    await typeNumber(page, '1003');
    await action('Flytja beint');
    const arrived = await gudrun.waitForIncoming({ since: gudrunSince });
    await waitStatus('Tilbúið');
    const moved = await jon.waitFor('transfer-call', { from: id }, { since });
    await jon.expectAudio(moved.id);
    await gudrun.expectAudio(arrived.id);
    await shot('transferred-ready');
    await jon.hangup(moved.id);
  });

  it('moves a caller to a colleague after a consult: both calls end here and the two talk', async () => {
    const { id, since } = await answerJon();
    await bjarni.setIncoming({ mode: 'answer' });
    const bjarniSince = await bjarni.nextSeq();
    await action('Flytja');
    await typeNumber(page, '1002');
    await action('Flytja með kynningu');
    await waitStatus('Kynning · 1002 — Jón Sigurðsson í bið');
    await shot('consult');
    await action('Ljúka flutningi');
    await waitStatus('Tilbúið');
    const moved = await jon.waitFor('transfer-call', { from: id }, { since });
    const replacing = await bjarni.waitFor('incoming', (e) => e.from === '5551201', { since: bjarniSince });
    await jon.expectAudio(moved.id);
    await bjarni.expectAudio(replacing.id);
    await jon.hangup(moved.id);
    await bjarni.setIncoming({ mode: 'manual' });

    // The history holds each call once, answered: the consult to Bjarni and both of Jón's calls.
    await click('.rail button[title="Símtöl"]');
    await page.waitFor(`document.querySelectorAll('main.history li').length === 4`);
    const rows = await historyRows(3);
    const consultRow = ['Bjarni Þórsson', 'Úthringing', 'answered'];
    const jonRow = ['Jón Sigurðsson', 'Innhringing', 'answered'];
    assert.deepEqual(rows.slice(0, 2).sort(), [consultRow, jonRow].sort());
    assert.deepEqual(rows[2], jonRow);
    await click('.rail button[title="Takkaborð"]');
  });

  it('shows the history and the settings', async () => {
    await click('.rail button[title="Símtöl"]');
    await page.waitFor(`document.querySelectorAll('main.history li').length === 4`);
    await shot('history');
    await click('.rail button[title="Stillingar"]');
    await page.waitFor(`document.querySelector('main.settings') !== null`);
    await shot('settings');
    await page.evaluate(`(() => {
      const settings = document.querySelector('main.settings');
      settings.scrollTop = settings.scrollHeight;
      return true;
    })()`);
    await shot('settings-end');
    await click('.rail button[title="Takkaborð"]');
  });

  it('calls a colleague who plays early media first', async () => {
    await gudrun.setIncoming({ mode: 'early', answerAfterMs: 1500 });
    const since = await gudrun.nextSeq();
    await typeNumber(page, '1003');
    await click('.keys button.call');
    await waitStatus('Hringi… · 1003');
    // Early media is not an answer: the call is still being placed while the far end plays it.
    await gudrun.waitFor('early', {}, { since });
    assert.equal(await status(), 'Hringi… · 1003');
    await waitStatus('Í símtali · 1003');
    await click('.keys button.hangup');
    await waitStatus('Tilbúið');
    await gudrun.setIncoming({ mode: 'answer' });
  });

  it('opens both side panels to 960 with waiting callers', async () => {
    testbed.queues.add({ queue: 'thjonusta', name: 'Katrín Einarsdóttir', number: '5551202', waitedSeconds: 130 });
    testbed.queues.add({ queue: 'thjonusta', number: '5551203', waitedSeconds: 12 });
    await page.waitFor(`document.querySelector('.rail .badge')?.textContent === '2'`, 30000);
    await click('.rail button[title="Starfsfólk"]');
    await click('.rail button[title^="Biðraðir"]');
    await page.waitFor(`window.innerWidth === 960 && document.querySelectorAll('aside').length === 2`);
    await page.waitFor(`document.querySelectorAll('aside.queues li').length === 2`);
    await shot('both-panels-open');
    await click('.rail button[title="Starfsfólk"]');
    await click('.rail button[title^="Biðraðir"]');
    await page.waitFor(`window.innerWidth === 360`);
  });

  it('leaves no complaint of the web engine about the page in its output', () => {
    const output = shell.process.output;
    for (const complaint of ['ResizeObserver loop', 'ScriptProcessorNode is deprecated']) {
      assert.ok(!output.includes(complaint), `${complaint}:\n${output}`);
    }
  });
});
