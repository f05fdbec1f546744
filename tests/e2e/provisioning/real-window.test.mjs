// Sign-in in the real shell under Xvfb against the test PBX: a user who must sign in sees the sign-in window and
// the status line's link, signs in on the PBX's page and is registered with the document's account; the next
// start, with the session kept in the profile, registers without the sign-in window ever being shown. Then the
// media path of calls placed from the dialer: none on the office network, the TURN entry elsewhere, and renewed
// credentials after the user signed in again when the session had gone.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdir, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { promisify } from 'node:util';
import { setTimeout as sleep } from 'node:timers/promises';
import { launchFarEnds } from '../../../testbed/far-end/index.mjs';
import { startTestbed } from '../../../testbed/index.mjs';
import { startDisplay, xTool } from '../support/display.mjs';
import { artifactsDir, launchShell, makeUserHome, submitSignInForm, testEngineFlags, trustCa } from '../support/shell.mjs';
import { refusedPort } from '../support/net.mjs';
import { eventually } from '../support/poll.mjs';
import { startTrail } from '../support/signed-in-shell.mjs';
import { windowInfo } from '../support/x11.mjs';

const run = promisify(execFile);
const shots = path.join(artifactsDir, 'screenshots');

describe('sign-in in the real window', () => {
  let screen;
  let testbed;
  let home;
  let shell;
  let page;
  let farEnds;
  const login = () => testbed.users.staff.find((user) => user.login === 'anna');

  const launch = async () => {
    shell = await launchShell({
      displayEnv: screen.env,
      home,
      engineFlags: [...testEngineFlags, `"--host-resolver-rules=MAP ${testbed.hostname} 127.0.0.1"`],
    });
    page = await shell.openPage();
    await page.waitFor(`document.readyState === 'complete'`);
  };
  const evaluate = (source) => page.evaluate(source);
  const screenshot = async (name) => {
    const { data } = await page.send('Page.captureScreenshot', { format: 'png' });
    await writeFile(path.join(shots, name), Buffer.from(data, 'base64'));
  };
  /** The sign-in windows by title, mapped or not. */
  const loginWindows = async () => {
    const ids = await xTool(screen.env, 'xdotool', ['search', '--name', '^Innskráning$']).catch(() => '');
    const windows = [];
    for (const id of ids.trim().split('\n').filter(Boolean).map(Number)) {
      windows.push({ id, ...(await windowInfo(screen.env, id).catch(() => ({ mapped: false }))) });
    }
    return windows;
  };
  const openSettings = () => evaluate(`document.querySelector('.rail button[title="Stillingar"]').click(); true`);
  const statusLine = () => evaluate(`document.querySelector('main.settings p.status')?.textContent ?? null`);
  const registered = `document.querySelector('.rail .presence-registered') !== null`;
  const signInAgainButton = `[...document.querySelectorAll('main.settings button')]
    .find((button) => button.textContent === 'Skrá inn aftur')`;

  before(async () => {
    await mkdir(shots, { recursive: true });
    screen = await startDisplay();
    testbed = await startTestbed();
    home = await makeUserHome();
    await trustCa(home, testbed.ca.path);
  });

  after(async () => {
    await farEnds?.close();
    await shell?.stop();
    await testbed?.stop();
    await screen?.stop();
    await home?.remove();
  });

  it('a user who must sign in sees the window and the link, signs in, and is registered', async () => {
    await launch();
    const shown = await eventually(async () => (await loginWindows()).find((w) => w.mapped), 30000, 'no sign-in');
    await openSettings();
    await page.waitFor(`document.querySelector('main.settings p.status > button.link') !== null`, 10000);
    assert.equal(
      await evaluate(`document.querySelector('main.settings p.status > button.link').textContent`),
      'Innskráning bíður þín — smelltu hér',
    );
    assert.equal(await evaluate(`${signInAgainButton}.disabled`), true);
    await screenshot('sign-in-waiting.png');
    await run('import', ['-window', String(shown.id), path.join(shots, 'sign-in-window.png')], { env: screen.env });
    assert.deepEqual(testbed.control.requests('config'), [], 'the configuration was asked for before signing in');

    // The link brings the window forward; the user signs in on the PBX's own page.
    await evaluate(`document.querySelector('main.settings p.status > button.link').click(); true`);
    await submitSignInForm(shell.port, login(), 10000);
    await page.waitFor(registered, 30000);
    await eventually(async () => (await loginWindows()).length === 0, 10000, 'the sign-in window stayed');
    // The configuration was asked for once, after the form was sent, and given.
    const posted = testbed.control.requests('signin').find((request) => request.method === 'POST');
    const asked = testbed.control.requests('config');
    assert.equal(asked.length, 1);
    assert.ok(asked[0].time >= posted.time && asked[0].status === 200, JSON.stringify({ posted, asked }));
    await eventually(async () => (await statusLine()) === 'Tilbúið', 10000, 'not ready');
    assert.deepEqual(
      await evaluate(`[...document.querySelector('main.settings dl').children].map((e) => e.textContent)`),
      ['Nafn', login().name, 'Innanhússnúmer', login().softphone],
    );
    assert.equal(await evaluate(`document.querySelector('main.settings input[type=password]')`), null, 'a form shown');
    await sleep(300);
    await screenshot('account-signed-in.png');
  });

  it('the next start with the session kept registers with no sign-in window ever shown', async () => {
    await shell.stop();
    testbed.control.clearRequests();
    await launch();
    let everShown = false;
    const deadline = Date.now() + 30000;
    while (!(await evaluate(registered).catch(() => false))) {
      if (Date.now() >= deadline) assert.fail(`not registered within 30 s\n${startTrail(shell, testbed)}`);
      everShown ||= (await loginWindows()).some((w) => w.mapped);
      await sleep(100);
    }
    assert.equal(everShown, false, 'the sign-in window was shown');
    assert.equal(testbed.control.requests('config').length, 1);
    await openSettings();
    await eventually(async () => (await statusLine()) === 'Tilbúið', 10000, 'not ready');
  });

  describe('the media path of a call from the dialer', () => {
    let bjarni;

    before(async () => {
      farEnds = await launchFarEnds(testbed);
      bjarni = await farEnds.register('1002', { incoming: { mode: 'answer' } });
      // Every peer connection's configuration, as the phone hands it over.
      await evaluate(`window.__peerConfigs = [];
        const Real = window.RTCPeerConnection;
        window.RTCPeerConnection = class extends Real {
          constructor(configuration) { window.__peerConfigs.push(configuration); super(configuration); }
        };
        true`);
    });

    /** Types 1002 in the dialer (again, should the dialer clear it) until the call key is enabled, then presses it. */
    async function dial() {
      await evaluate(`document.querySelector('.rail button[title="Takkaborð"]').click(); true`);
      await page.waitFor(`document.querySelector('main.dialer header input') !== null`);
      await eventually(
        async () => {
          const dialer = await evaluate(`(() => {
            const input = document.querySelector('main.dialer header input');
            if (input.value !== '1002') {
              input.value = '1002';
              input.dispatchEvent(new Event('input', { bubbles: true }));
            }
            return {
              enabled: !document.querySelector('main.dialer button[title="Hringja"]').disabled,
              typed: input.value,
              status: document.querySelector('main.dialer p.status').textContent,
            };
          })()`);
          if (!dialer.enabled) throw new Error(JSON.stringify(dialer));
          return true;
        },
        5000,
        'the call key stayed disabled',
      );
      await evaluate(`document.querySelector('main.dialer button[title="Hringja"]').click(); true`);
    }

    /** Calls 1002 from the dialer, waits for the answered call's audio at the far end, hangs up. */
    async function callFromDialer() {
      const since = await bjarni.nextSeq();
      await dial();
      const incoming = await bjarni.waitForIncoming({ since, timeoutMs: 15000 });
      await bjarni.expectAudio(incoming.id, { timeoutMs: 15000 });
      await evaluate(`document.querySelector('main.dialer button[title="Leggja á"]').click(); true`);
      await bjarni.waitFor('ended', { id: incoming.id }, { since, timeoutMs: 10000 });
      return evaluate(`window.__peerConfigs.at(-1).iceServers`);
    }

    it('on the office network: no ICE server, and no configuration request', async () => {
      const asked = testbed.control.requests('config').length;
      assert.deepEqual(await callFromDialer(), []);
      assert.equal(testbed.control.requests('config').length, asked);
    });

    it('elsewhere, after signing in again: the one TURN entry of the document', async () => {
      testbed.setLan({ host: '127.0.0.1', port: await refusedPort() });
      await openSettings();
      await evaluate(`${signInAgainButton}.click(); true`);
      await eventually(async () => (await statusLine()) === 'Tilbúið', 20000, 'not ready after signing in again');
      const { turn } = testbed.configFor('anna');
      const servers = await callFromDialer();
      assert.equal(servers.length, 1);
      assert.equal(servers[0].urls, turn.urls);
      assert.match(servers[0].username, /^\d+:anna$/);
    });

    it('credentials near their end and no session: the call waits for the user to sign in, then goes', async () => {
      // Credentials near their end, taken by a sign-in; then the PBX forgets the session.
      testbed.setTurnTtl(100);
      const asked = testbed.control.requests('config').length;
      await openSettings();
      await evaluate(`${signInAgainButton}.click(); true`);
      await eventually(() => testbed.control.requests('config').length > asked, 10000, 'no sign-in');
      await eventually(async () => (await statusLine()) === 'Tilbúið', 10000, 'not ready after signing in again');
      testbed.dropSessions();
      testbed.setTurnTtl(3600);

      // The renewal is refused, so the sign-in page needs the user: the dialer's status line becomes the link.
      const since = await bjarni.nextSeq();
      await dial();
      await eventually(async () => (await loginWindows()).find((w) => w.mapped), 20000, 'no sign-in window');
      await page.waitFor(`document.querySelector('main.dialer p.status > button.link') !== null`, 10000);
      await sleep(300);
      await screenshot('dialer-sign-in-waiting.png');
      const early = (await bjarni.events()).filter((event) => event.seq >= since && event.type === 'incoming');
      assert.deepEqual(early, [], 'the call went before the user signed in');

      await submitSignInForm(shell.port, login(), 10000);
      // Signed in, the second request renews the credentials and the call is placed with them.
      const incoming = await bjarni.waitForIncoming({ since, timeoutMs: 20000 });
      await bjarni.expectAudio(incoming.id, { timeoutMs: 15000 });
      await evaluate(`document.querySelector('main.dialer button[title="Leggja á"]').click(); true`);
      await bjarni.waitFor('ended', { id: incoming.id }, { since, timeoutMs: 10000 });
      const [entry] = await evaluate(`window.__peerConfigs.at(-1).iceServers`);
      assert.match(entry.username, /^\d+:anna$/);
      assert.ok(Number(entry.username.split(':')[0]) - Date.now() / 1000 > 3000, 'not the renewed credentials');
      await eventually(async () => (await loginWindows()).length === 0, 10000, 'the sign-in window stayed');
    });
  });
});
