// Fault runs of the whole program in the real window against the test PBX: the PBX killed during a call and
// started again, and the configuration service slow or down at start. Each time the program must come back by
// itself, keep its call history, and keep its window drawn and answering. (A sign-in page that never answers, a
// media player that never answers and an update server that stalls have their own tests under desktop/ and in the
// shell's updater tests.)
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { after, before, describe, it } from 'node:test';
import { promisify } from 'node:util';
import { setTimeout as sleep } from 'node:timers/promises';
import { launchFarEnds } from '../../../testbed/far-end/index.mjs';
import { startKamailio } from '../../../testbed/lib/kamailio.mjs';
import { eventually } from '../support/poll.mjs';
import { programWindows } from '../support/x11.mjs';
import { registeredInView, startSignedInShell, typeNumber } from '../support/signed-in-shell.mjs';

const run = promisify(execFile);

describe('the program through faults of the PBX and its services', () => {
  let bed;
  let page;
  let farEnds;
  let bjarni;
  let kamailio; // a Kamailio started by this file, after the test bed's own was killed

  const launch = async () => {
    const { shell } = await bed.launch();
    page = await shell.openPage();
    await page.waitFor(`document.readyState === 'complete'`);
  };
  const signInAgain = `[...document.querySelectorAll('main.settings button')]
    .find((button) => button.textContent === 'Skrá inn aftur')`;
  const click = (selector) => page.evaluate(`(document.querySelector(${JSON.stringify(selector)}).click(), true)`);
  const historyRows = async () => {
    await click('.rail button[title="Símtöl"]');
    await page.waitFor(`document.querySelector('main.history') !== null`);
    const rows = await page.evaluate(`[...document.querySelectorAll('main.history li')].map((li) => li.textContent)`);
    await click('.rail button[title="Takkaborð"]');
    return rows;
  };
  /** The window is mapped, shows more than a blank fill, and its page answers at once. */
  const assertDrawnAndAnswering = async (what) => {
    const [main] = await programWindows(bed.screen.env);
    assert.ok(main?.mapped, `${what}: the main window is not mapped`);
    const { stdout } = await run('sh', ['-c', `import -window ${main.id} png:- | identify -format %k -`], {
      env: bed.screen.env,
      timeout: 15000,
    });
    assert.ok(Number(stdout) > 20, `${what}: the window shows ${stdout} colours`);
    const started = Date.now();
    assert.equal(await page.evaluate(`document.querySelector('.app .rail') !== null`, 2000), true, what);
    assert.ok(Date.now() - started < 2000, `${what}: the page took ${Date.now() - started} ms to answer`);
  };

  before(async () => {
    bed = await startSignedInShell({ testbedOptions: { turn: false } });
    farEnds = await launchFarEnds(bed.testbed);
    bjarni = await farEnds.register('1002', { incoming: { mode: 'answer' } });
    await launch();
    await page.waitFor(registeredInView, 30000);
  });

  after(async () => {
    await farEnds?.close();
    await kamailio?.child.stop();
    await bed?.stop();
  });

  it('PBX killed during a call and started again: one record, registered again by itself', async () => {
    const since = await bjarni.nextSeq();
    await typeNumber(page, '1002');
    await click('.keys button.call');
    await bjarni.waitFor('confirmed', {}, { since, timeoutMs: 15000 });
    await page.waitFor(`document.querySelector('main .status')?.textContent === 'Í símtali · 1002'`, 15000);

    const { pid } = bed.testbed.pids().find((p) => p.name === 'kamailio');
    process.kill(-pid, 'SIGKILL'); // Kamailio and every worker of its group, with no goodbye
    await page.waitFor(`document.querySelector('.rail .presence-registered') === null`, 15000);
    await page.waitFor(`!document.querySelector('main .status')?.textContent.startsWith('Í símtali')`, 15000);
    await assertDrawnAndAnswering('with the PBX gone');
    await sleep(2000); // a reconnection attempt or two meet nothing

    kamailio = await startKamailio({
      runDir: bed.testbed.runDir,
      users: bed.testbed.users,
      ip: '127.0.0.1',
      sipPort: 5060,
      wsPort: 8080,
    });
    await page.waitFor(registeredInView, 45000);
    assert.deepEqual((await historyRows()).length, 1, 'the call left one record');
    await assertDrawnAndAnswering('registered again');
  });

  // A start without the document has no account to fall back on: the settings offer the manual form, and signing
  // in again once the service is back registers with the document.
  for (const [name, behaviour] of [
    ['slow past its time-out', { delayMs: 20000 }],
    ['down', { status: 503, body: 'down' }],
  ]) {
    it(`the configuration service ${name} at start: the settings show, then signing in again registers`, async () => {
      bed.testbed.control.set('config', behaviour);
      try {
        const asked = bed.testbed.control.requests('config').length;
        await launch();
        const config = () => bed.testbed.control.requests('config').length > asked;
        await eventually(config, 30000, 'the configuration asked for');
        await assertDrawnAndAnswering('while the configuration is awaited');
        await page.waitFor(`document.querySelector('main.settings') !== null`, 40000);
        assert.ok(bed.testbed.control.requests('config').length >= 1, 'the configuration was never asked for');
        await assertDrawnAndAnswering('without a configuration');
      } finally {
        bed.testbed.control.clear('config');
      }
      await page.waitFor(`${signInAgain} !== undefined && !${signInAgain}.disabled`, 10000);
      await page.evaluate(`(${signInAgain}.click(), true)`);
      await page.waitFor(registeredInView, 30000);
      assert.equal((await historyRows()).length, 1, 'the history lost its record');
    });
  }
});
