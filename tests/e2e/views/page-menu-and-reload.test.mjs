// The page in the real window is the program's, not a browser's: a right click offers no browser menu (back,
// reload, save, source), only the editing actions in a text field, in Icelandic; and a page that goes away during
// a call (a reload) ends the call first, so the far end hears the BYE and the history keeps the call.
import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { launchFarEnds } from '../../../testbed/far-end/index.mjs';
import { xTool } from '../support/display.mjs';
import { screenshotsDir } from '../support/paths.mjs';
import { eventually } from '../support/poll.mjs';
import { shellCall } from '../support/shell-bridge.mjs';
import { registeredInView, startSignedInShell, typeNumber } from '../support/signed-in-shell.mjs';
import { programWindows, windowInfo } from '../support/x11.mjs';

describe('the page of the main window', () => {
  let bed;
  let shell;
  let page;
  let farEnds;
  let bjarni;
  let mainId;

  const env = () => bed.screen.env;
  const click = (selector) => page.evaluate(`(document.querySelector(${JSON.stringify(selector)}).click(), true)`);

  /** Visible windows of the program other than the main window: an open menu is one. */
  const popups = async () => {
    const found = await xTool(env(), 'xdotool', ['search', '--onlyvisible', '--pid', String(shell.process.child.pid)])
      .catch(() => '');
    const windows = [];
    for (const id of found.trim().split('\n').filter(Boolean).map(Number)) {
      if (id === mainId) continue;
      const info = await windowInfo(env(), id);
      if (info.mapped) windows.push({ id, ...info });
    }
    return windows;
  };

  /** Right-clicks the middle of the element `selector`; resolves once the page has seen the click. */
  const rightClick = async (selector) => {
    const [main] = await programWindows(env());
    const box = await page.evaluate(`(() => {
      const { x, y, width, height } = document.querySelector(${JSON.stringify(selector)}).getBoundingClientRect();
      window.seenMenus ??= 0;
      return { x: x + width / 2, y: y + height / 2 };
    })()`);
    const before = await page.evaluate('window.seenMenus');
    const [x, y] = [main.x + box.x, main.y + box.y].map((v) => String(Math.round(v)));
    await xTool(env(), 'xdotool', ['mousemove', x, y, 'click', '3']);
    await page.waitFor(`window.seenMenus > ${before}`, 10000);
    // A command answered by the shell after the click: the shell has handled the page's menu request by then.
    await shellCall(page, 'incoming_caller', {});
  };

  before(async () => {
    bed = await startSignedInShell({ testbedOptions: { turn: false } });
    farEnds = await launchFarEnds(bed.testbed);
    bjarni = await farEnds.register('1002', { incoming: { mode: 'answer' } });
    ({ shell } = await bed.launch());
    page = await shell.openPage();
    await page.waitFor(registeredInView, 30000);
    mainId = (await programWindows(env()))[0].id;
    await page.evaluate(`(addEventListener('contextmenu', () => (window.seenMenus = (window.seenMenus ?? 0) + 1)), true)`);
  });

  after(async () => {
    await farEnds?.close();
    await bed?.stop();
  });

  it('offers no menu outside a text field: not on the dial pad, the rail or the status line', async () => {
    for (const selector of ['.keys', '.rail', 'main .status']) {
      await rightClick(selector);
      assert.deepEqual(await popups(), [], `a menu opened on ${selector}`);
    }
  });

  it('offers the editing actions in the number field, in Icelandic, and they act on the field', async () => {
    await page.evaluate(`(() => {
      const input = document.querySelector('main.dialer input');
      input.value = '1002';
      input.dispatchEvent(new Event('input', { bubbles: true }));
      input.focus();
      input.setSelectionRange(4, 4);
      return true;
    })()`);
    await rightClick('main.dialer input');
    const [menu] = await eventually(async () => {
      const open = await popups();
      return open.length > 0 ? open : undefined;
    }, 10000, 'no menu opened in the number field');
    // Six items in two separated groups: far shorter than the browser's menu, whose first items would be navigation.
    assert.ok(menu.height < 260 && menu.width < 400, `the menu is ${menu.width}×${menu.height}`);
    await mkdir(screenshotsDir, { recursive: true });
    await xTool(env(), 'import', ['-window', 'root', path.join(screenshotsDir, 'number-field-menu.png')]);
    // The last item, "Velja allt", from the keyboard: the field's text is selected.
    await xTool(env(), 'xdotool', ['key', 'Up', 'Return']);
    await page.waitFor(`(() => {
      const input = document.querySelector('main.dialer input');
      return input.selectionStart === 0 && input.selectionEnd === 4;
    })()`, 10000);
    await eventually(async () => (await popups()).length === 0, 10000, 'the menu stayed open');
    await typeNumber(page, '');
  });

  it('a reload during a call ends it first: the far end gets the BYE, the history keeps the call', async () => {
    const since = await bjarni.nextSeq();
    await typeNumber(page, '1002');
    await click('.keys button.call');
    const answered = await bjarni.waitFor('confirmed', {}, { since, timeoutMs: 15000 });
    await page.waitFor(`document.querySelector('main .status')?.textContent === 'Í símtali · 1002'`, 15000);
    await page.evaluate('(setTimeout(() => location.reload(), 0), true)');
    const ended = await bjarni.waitFor('ended', { id: answered.id }, { since, timeoutMs: 5000 });
    assert.deepEqual([ended.originator, ended.method], ['remote', 'BYE']);
    await page.waitFor(registeredInView, 30000);
    await click('.rail button[title="Símtöl"]');
    await page.waitFor(`document.querySelectorAll('main.history li').length === 1`, 10000);
    const row = await page.evaluate(`document.querySelector('main.history li').textContent`);
    assert.match(row, /^Bjarni Þórsson1002 · /);
    await click('.rail button[title="Takkaborð"]');
  });
});
