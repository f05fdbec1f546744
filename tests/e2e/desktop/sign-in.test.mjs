// The sign-in window against the test bed's HTTPS sign-in page: a form brings the window forward and tells the
// main window; a signed-in session closes it unseen; a second call replaces the first window; the watchdog
// removes a window whose page never finishes. The page gets neither the bridge nor the microphone.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';
import { startTestbed } from '../../../testbed/index.mjs';
import { CdpSession, listTargets } from '../support/cdp.mjs';
import { xTool } from '../support/display.mjs';
import { eventually } from '../support/poll.mjs';
import { shellCall, shellEvents, shellResult, shellStart } from '../support/shell-bridge.mjs';
import { startShellSession } from '../support/shell-session.mjs';
import { testEngineFlags, trustCa } from '../support/shell.mjs';
import { activeWindow, atoms, windowInfo } from '../support/x11.mjs';


describe('the sign-in window', () => {
  let testbed;
  /** @type {Awaited<ReturnType<typeof startShellSession>>} */
  let session;
  let screen;
  let shell;
  let page;

  before(async () => {
    testbed = await startTestbed({ turn: false, otherHostNames: ['idp.test'] });
    session = await startShellSession({
      // Quoted: the engine splits its flags variable at blanks outside quotes.
      engineFlags: [...testEngineFlags, `"--host-resolver-rules=MAP ${testbed.hostname} 127.0.0.1, MAP idp.test 127.0.0.1"`],
      // The engine trusts the test bed's throw-away CA through the user's NSS database, as it would a real one.
      prepare: async ({ home }) => {
        await trustCa(home, testbed.ca.path);
      },
    });
    ({ screen, shell, page } = session);
  });

  after(async () => {
    await session?.stop();
    await testbed?.stop();
  });

  // The sign-in windows by title, mapped or not.
  const loginWindows = async () => {
    const ids = await xTool(screen.env, 'xdotool', ['search', '--name', '^Innskráning$']).catch(() => '');
    const windows = [];
    for (const id of ids.trim().split('\n').filter(Boolean).map(Number)) windows.push({ id, ...(await windowInfo(screen.env, id)) });
    return windows;
  };
  const shownLoginWindow = () =>
    eventually(async () => (await loginWindows()).find((w) => w.mapped), 20000, 'no sign-in window was shown');
  const waitingEvents = async (from) =>
    (await shellEvents(page)).slice(from).filter((e) => e.event === 'edge-login-waiting').map((e) => e.payload);
  const answer = (handle, what) => eventually(() => shellResult(page, handle), 20000, what);
  const signInPage = async () => {
    const target = await eventually(
      async () => (await listTargets(shell.port)).find((t) => t.type === 'page' && t.url.includes('/signin')),
      20000,
      'no sign-in page',
    );
    return CdpSession.connect(target.webSocketDebuggerUrl);
  };

  it('shows a sign-in form, which has neither the bridge nor the microphone', async () => {
    const from = (await shellEvents(page)).length;
    const call = await shellStart(page, 'edge_login', { url: testbed.urls.signIn });
    const shown = await shownLoginWindow();
    assert.deepEqual([shown.width, shown.height], [480, 680]);
    const active = await activeWindow(screen.env);
    const state = await atoms(screen.env, shown.id, '_NET_WM_STATE');
    assert.ok(active === shown.id || state.includes('_NET_WM_STATE_DEMANDS_ATTENTION'), `state: ${state}`);
    await eventually(async () => (await waitingEvents(from)).includes(true), 10000, 'no edge-login-waiting true');
    assert.equal((await shellCall(page, 'show_login')).result, null);

    const form = await signInPage();
    try {
      assert.deepEqual(
        await form.evaluate(`(async () => ({
          bridge: Boolean(window.qt),
          label: typeof window.__shellWindow,
          microphone: await navigator.mediaDevices.getUserMedia({ audio: true }).then(() => 'granted', (e) => e.name),
        }))()`),
        { bridge: false, label: 'undefined', microphone: 'NotAllowedError' },
      );
      // The same engine gives it to the interface's own page.
      assert.equal(
        await page.evaluate(`navigator.mediaDevices.getUserMedia({ audio: true })
          .then((stream) => (stream.getTracks().forEach((track) => track.stop()), 'granted'), (e) => e.name)`),
        'granted',
      );

      // Signing in leads back to the start address: the window closes and the command answers.
      await form.evaluate(`(() => {
        document.querySelector('input[name=login]').value = 'anna';
        document.querySelector('input[name=password]').value = 'anna-pw-1001';
        document.querySelector('form').submit();
        return true;
      })()`);
    } finally {
      form.close();
    }
    assert.equal((await answer(call, 'edge_login did not answer after signing in')).result, null);
    await eventually(async () => (await loginWindows()).length === 0, 10000, 'the sign-in window stayed');
    const events = await waitingEvents(from);
    // The interface may have opened a window of its own first (it signs in as soon as it is up).
    assert.deepEqual(events.slice(events.lastIndexOf(true)), [true, false]);
  });

  it('closes unseen for a signed-in session', async () => {
    const from = (await shellEvents(page)).length;
    const call = await shellStart(page, 'edge_login', { url: testbed.urls.signIn });
    let everShown = false;
    while (!(await shellResult(page, call))) {
      everShown ||= (await loginWindows()).some((w) => w.mapped);
      await sleep(50);
    }
    assert.deepEqual((await shellResult(page, call)).result, null, JSON.stringify(await shellResult(page, call)));
    assert.equal(everShown, false, 'the window was shown');
    assert.deepEqual(await waitingEvents(from), [false]);
  });

  it('replaces the first window with a second call', async () => {
    testbed.dropSessions();
    const from = (await shellEvents(page)).length;
    const first = await shellStart(page, 'edge_login', { url: testbed.urls.signIn });
    const firstWindow = await shownLoginWindow();
    const second = await shellStart(page, 'edge_login', { url: testbed.urls.signIn });
    assert.equal((await answer(first, 'the first call did not answer')).result, null);
    const secondWindow = await eventually(
      async () => (await loginWindows()).find((w) => w.mapped && w.id !== firstWindow.id),
      20000,
      'the second window was not shown',
    );
    assert.equal(await shellResult(page, second), null, 'the second call answered while its window waits');

    // The user closes it.
    await xTool(screen.env, 'wmctrl', ['-i', '-c', String(secondWindow.id)]);
    assert.equal((await answer(second, 'the second call did not answer')).result, null);
    assert.deepEqual(await waitingEvents(from), [true, false, true, false]);
  });

  it('follows the sign-in page to another https host, where the user signs in', async () => {
    testbed.dropSessions();
    testbed.control.set('signin', { status: 302, headers: { Location: 'https://idp.test:8443/signin' }, times: 1 });
    const from = (await shellEvents(page)).length;
    const call = await shellStart(page, 'edge_login', { url: testbed.urls.signIn });
    const shown = await shownLoginWindow();
    await eventually(async () => (await waitingEvents(from)).includes(true), 10000, 'no edge-login-waiting true');
    const form = await signInPage();
    try {
      assert.equal(await form.evaluate(`location.host + ' ' + Boolean(document.querySelector('input[name=login]'))`), 'idp.test:8443 true');
    } finally {
      form.close();
    }
    await xTool(screen.env, 'wmctrl', ['-i', '-c', String(shown.id)]);
    assert.equal((await answer(call, 'edge_login did not answer')).result, null);
  });

  it('ends the sign-in with an error when a page sends the window to an address that is not https', async () => {
    testbed.dropSessions();
    testbed.control.set('signin', { status: 302, headers: { Location: 'http://pbx.test:8443/plain' }, times: 1 });
    const call = await shellStart(page, 'edge_login', { url: testbed.urls.signIn });
    const reply = await answer(call, 'edge_login did not answer after a refused address');
    assert.deepEqual(
      { ok: reply.ok, error: reply.error },
      { ok: false, error: 'URL not allowed: the sign-in window follows only https addresses, not http://pbx.test:8443/plain' },
    );
    await eventually(async () => (await loginWindows()).length === 0, 10000, 'the sign-in window stayed');
    testbed.control.clear('signin');
  });

  it('removes a window whose page never finishes after 30 seconds', async () => {
    testbed.control.set('signin', { delayMs: 40000, times: 1 });
    const from = (await shellEvents(page)).length;
    const start = Date.now();
    const call = await shellStart(page, 'edge_login', { url: testbed.urls.signIn });
    const reply = await eventually(() => shellResult(page, call), 40000, 'the watchdog did not remove the window');
    const took = Date.now() - start;
    assert.equal(reply.result, null);
    assert.ok(took >= 29500 && took < 35000, `the window went after ${took} ms`);
    assert.deepEqual(await waitingEvents(from), [false]);
    testbed.control.clear('signin');
  });
});
