// A directory of 5,000 colleagues in the real window: while their line states come in, the window answers clicks,
// and the people panel scrolls to the last colleague. The pictures are saved under test-artifacts/screenshots/;
// bench/large-directory.mjs measures how fast the clicks are answered.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { loadUsers, withGeneratedStaff } from '../../../testbed/lib/users.mjs';
import { startSignedInShell, waitRegistered } from '../support/signed-in-shell.mjs';
import { saveWindowShot } from '../support/x11.mjs';

const colleagues = 5000;
const users = withGeneratedStaff(loadUsers(), colleagues);

describe('a directory of 5,000 colleagues', () => {
  let bed;
  let page;

  before(async () => {
    bed = await startSignedInShell({
      testbedOptions: { turn: false, users },
    });
    const { shell } = await bed.launch();
    page = await shell.openPage();
    await waitRegistered(page, shell, 30000, bed.testbed);
  });

  after(async () => {
    await bed?.stop();
  });

  const click = (selector) => page.evaluate(`(document.querySelector(${JSON.stringify(selector)}).click(), true)`);
  const people = `document.querySelector('aside.people')`;

  it('answers clicks on the rail while the line states of the colleagues come in', async () => {
    await click('.rail button[aria-pressed]');
    await page.waitFor(`${people}?.querySelectorAll('li').length > 0`, 10000);
    await click(`.rail button[aria-label="Símtöl"]`);
    await page.waitFor(`document.querySelector('main.history') !== null`, 10000);
    await click(`.rail button[aria-label="Takkaborð"]`);
    await page.waitFor(`document.querySelector('main.dialer') !== null`, 10000);
  });

  it('draws the rows in sight only, and the last colleague once scrolled to the end', async () => {
    const drawn = await page.evaluate(`${people}.querySelectorAll('li').length`);
    assert.ok(drawn > 0 && drawn < 100, `${drawn} rows drawn`);
    const setSize = await page.evaluate(`${people}.querySelector('li').getAttribute('aria-setsize')`);
    assert.equal(setSize, String(users.staff.length));
    await page.evaluate(`(${people}.scrollTop = ${people}.scrollHeight, true)`);
    await page.waitFor(`[...${people}.querySelectorAll('li .name')].some((n) => n.textContent === 'Kollegi 5000')`, 10000);
    await saveWindowShot(bed.screen.env, page, 'large-directory-end');
    await page.evaluate(`(${people}.scrollTop = 0, true)`);
    await page.waitFor(`${people}.querySelector('li').getAttribute('aria-posinset') === '1'`, 10000);
  });
});
