// The main window's width follows the side panels in the real shell: 360 with none, 300 more for each, the content
// height unchanged, at scale 1 and 1.5. The panel flags are kept in local storage across a reload.
import assert from 'node:assert/strict';
import { isDeepStrictEqual } from 'node:util';
import { after, before, describe, it } from 'node:test';
import { startDisplay } from '../support/display.mjs';
import { keeps } from '../support/poll.mjs';
import { launchShell, makeUserHome } from '../support/shell.mjs';
import { programWindows } from '../support/x11.mjs';

// One screen for both scales; each scale gets a shell and a home of its own.
let screen;
before(async () => {
  screen = await startDisplay({ size: '1920x1080x24' });
});
after(async () => {
  await screen?.stop();
});

for (const scale of [1, 1.5]) {
  describe(`the main window's width at scale ${scale}`, () => {
    let home;
    let shell;
    let page;

    before(async () => {
      home = await makeUserHome();
      shell = await launchShell({ displayEnv: screen.env, home, env: { QT_SCALE_FACTOR: String(scale) } });
      page = await shell.openPage();
      await page.waitFor(`document.querySelector('.app .rail') !== null`);
    });

    after(async () => {
      await shell?.stop();
      await home?.remove();
    });

    /** The content size as the page sees it (logical) and the X window's (physical). */
    const sizes = async () => {
      const [window] = await programWindows(screen.env);
      const inner = await page.evaluate(`[window.innerWidth, window.innerHeight]`);
      return { inner, physical: [window.width, window.height] };
    };
    const waitForWidth = (width) => page.waitFor(`window.innerWidth === ${width}`, 10000);
    const click = (title) => page.evaluate(`document.querySelector('.rail button[title="${title}"]').click(), true`);
    const panels = () => page.evaluate(`[...document.querySelectorAll('aside')].map((panel) => panel.className)`);

    it('opens at 360 and moves by 300 for each panel, the height staying as it was', async () => {
      await waitForWidth(360);
      const first = await sizes();
      assert.equal(first.physical[0], Math.round(360 * scale));
      const height = first.inner[1];

      /** @type {[string, number, string[]][]} */
      const steps = [
        // Toggle the people panel: open, closed, open again.
        ['Starfsfólk', 660, ['people']],
        ['Starfsfólk', 360, []],
        ['Starfsfólk', 660, ['people']],
      ];
      for (const [title, width, shown] of steps) {
        await click(title);
        await waitForWidth(width);
        assert.deepEqual(await panels(), shown);
        const now = await sizes();
        assert.deepEqual(now.inner, [width, height], `after ${title} → ${width}`);
        assert.deepEqual(now.physical, [Math.round(width * scale), first.physical[1]]);
      }
      assert.equal(await page.evaluate(`localStorage.getItem('softphone.peopleOpen')`), 'open');
    });

    it('quick toggles end at the width of the panels shown, with the height kept', async () => {
      const { inner } = await sizes();
      // Five toggles in one turn: the people panel ends closed.
      await page.evaluate(`(() => {
        const button = document.querySelector('.rail button[title="Starfsfólk"]');
        for (let i = 0; i < 5; i++) button.click();
        return true;
      })()`);
      await waitForWidth(360);
      // A late change would move it again: the width and panels are held over a while.
      await keeps(
        'the window at 360 with no panel',
        async () => ({ inner: (await sizes()).inner, panels: await panels() }),
        (now) => isDeepStrictEqual(now, { inner: [360, inner[1]], panels: [] }),
        800,
      );
    });

    it('a stored open queues flag shows its panel beside the people panel at 960', async () => {
      const { inner } = await sizes();
      await page.reload(`localStorage.setItem('softphone.peopleOpen', 'open'),
        localStorage.setItem('softphone.queuesOpen', 'open')`);
      await page.waitFor(`document.querySelectorAll('aside').length === 2`);
      await waitForWidth(960);
      assert.deepEqual(await panels(), ['people', 'people queues']);
      assert.deepEqual((await sizes()).inner, [960, inner[1]]);
      await click('Starfsfólk');
      await waitForWidth(660);
      assert.deepEqual(await panels(), ['people queues']);
    });

    it('a malformed stored flag reads as closed and is stored as closed', async () => {
      await page.reload(`localStorage.setItem('softphone.peopleOpen', 'true'),
        localStorage.setItem('softphone.queuesOpen', '{"open":true}')`);
      await page.waitFor(`document.querySelector('.app .rail') !== null`);
      await waitForWidth(360);
      assert.deepEqual(await panels(), []);
      assert.deepEqual(
        await page.evaluate(`['softphone.peopleOpen', 'softphone.queuesOpen'].map((key) => localStorage.getItem(key))`),
        ['closed', 'closed'],
      );
    });
  });
}
