// The main window of the real shell signed in to the test PBX through its sign-in window: registered, calling, in a
// call, the other views and both side panels, each saved as a picture of the real window under
// test-artifacts/screenshots/.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { launchFarEnds } from '../../../testbed/far-end/index.mjs';
import { startTestbed } from '../../../testbed/index.mjs';
import { startDisplay } from '../support/display.mjs';
import { launchShell, makeUserHome, submitSignInForm, testEngineFlags, trustCa } from '../support/shell.mjs';
import { saveWindowShot } from '../support/x11.mjs';


describe('the main window signed in', () => {
  let screen;
  let testbed;
  let home;
  let shell;
  let page;
  let farEnds;
  let bjarni;

  before(async () => {
    screen = await startDisplay();
    testbed = await startTestbed({ turn: false });
    home = await makeUserHome();
    await trustCa(home, testbed.ca.path);
    farEnds = await launchFarEnds(testbed);
    bjarni = await farEnds.register('1002', { incoming: { mode: 'manual' } });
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

  it('is registered and idle on the dialpad', async () => {
    await waitStatus('Tilbúið');
    assert.equal(await page.evaluate(`document.querySelector('.presence').className`), 'presence presence-registered');
    await shot('registered-idle');
  });

  it('calls a colleague and talks', async () => {
    const since = await bjarni.nextSeq();
    await page.evaluate(`(() => {
      const input = document.querySelector('main.dialer input');
      input.value = '1002';
      input.dispatchEvent(new Event('input', { bubbles: true }));
      return true;
    })()`);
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

  it('shows the history and the settings', async () => {
    await click('.rail button[title="Símtöl"]');
    await page.waitFor(`document.querySelectorAll('main.history li').length === 1`);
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
});
