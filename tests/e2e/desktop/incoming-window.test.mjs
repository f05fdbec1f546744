// The incoming-call window on a real X display with a window manager, at scale 1 and 1.5: its size and place in
// the work area's corner, above other windows, out of the taskbar, shown without taking the focus, its caller
// text, and calls handled in the order they arrive.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { CdpSession, listTargets } from '../support/cdp.mjs';
import { startDisplay } from '../support/display.mjs';
import { eventually } from '../support/poll.mjs';
import { shellCall, waitForShellChannel } from '../support/shell-bridge.mjs';
import { startShellSession } from '../support/shell-session.mjs';
import { activeWindow, atoms, programWindows, stackingOrder, workArea } from '../support/x11.mjs';

// Both windows show the same page; the popup's is found by its window label, once its channel is in place (a
// window's target is listed before its document is the interface's).
function labelledPage(port, label) {
  return eventually(async () => {
    for (const target of await listTargets(port)) {
      if (target.type !== 'page') continue;
      const session = await CdpSession.connect(target.webSocketDebuggerUrl);
      try {
        await waitForShellChannel(session, 5000);
        if ((await session.evaluate('window.__shellWindow.label')) === label) return session;
      } catch {
        // a page going away or not ready yet: looked at again on the next round
      }
      session.close();
    }
    return undefined;
  }, 15000, `no page in the window ${label}`);
}

let screen;
before(async () => {
  screen = await startDisplay({ size: '1920x1080x24' });
});
after(async () => {
  await screen?.stop();
});

for (const scale of [1.5, 1]) {
  describe(`the incoming-call window at scale ${scale}`, () => {
    /** @type {Awaited<ReturnType<typeof startShellSession>>} */
    let session;
    let shell;
    let main;

    before(async () => {
      session = await startShellSession({ screen, env: { QT_SCALE_FACTOR: String(scale) } });
      ({ shell, page: main } = session);
      await waitForShellChannel(main);
    });

    after(() => session?.stop());

    const call = (cmd, args) => shellCall(main, cmd, args);
    const incomingWindows = async (mainId) => (await programWindows(screen.env)).filter((w) => w.id !== mainId && w.mapped);

    it('opens in the corner, above the others, off the taskbar, without the focus', async () => {
      assert.equal((await call('show_main')).result, null);
      const mainId = await eventually(async () => {
        const [window] = (await programWindows(screen.env)).filter((w) => w.mapped);
        return window && (await activeWindow(screen.env)) === window.id && window.id;
      }, 10000, 'the main window is not active');

      assert.equal((await call('incoming_popup', { caller: 'Jón Jónsson' })).result, null);
      const [popup] = await eventually(() => incomingWindows(mainId).then((w) => w.length && w), 10000, 'no popup');

      // The corner 16 logical units inside the work area's lower right corner, in physical pixels.
      const [x, y, width, height] = await workArea(screen.env);
      const left = Math.round((x + width) / scale - 340 - 16);
      const top = Math.round((y + height) / scale - 112 - 16);
      assert.deepEqual(
        { x: popup.x, y: popup.y, width: popup.width, height: popup.height },
        { x: Math.round(left * scale), y: Math.round(top * scale), width: 340 * scale, height: 112 * scale },
      );
      const state = await atoms(screen.env, popup.id, '_NET_WM_STATE');
      assert.ok(state.includes('_NET_WM_STATE_ABOVE'), `state: ${state}`);
      assert.ok(state.includes('_NET_WM_STATE_SKIP_TASKBAR'), `state: ${state}`);
      assert.equal(await activeWindow(screen.env), mainId, 'the popup took the focus');
      const order = await stackingOrder(screen.env);
      assert.ok(order.indexOf(popup.id) > order.indexOf(mainId), `stacking: ${order}`);

      // Bringing the main window forward leaves the popup above it.
      await call('show_main');
      const again = await stackingOrder(screen.env);
      assert.ok(again.indexOf(popup.id) > again.indexOf(mainId), `stacking: ${again}`);
    });

    it("gives its own page the caller text, and keeps the window when the caller changes", async () => {
      const popupPage = await labelledPage(shell.port, 'incoming');
      try {
        assert.equal((await shellCall(popupPage, 'incoming_caller')).result, 'Jón Jónsson');
        const before = (await programWindows(screen.env)).map((w) => w.id);
        await call('incoming_popup', { caller: 'Anna' });
        assert.deepEqual((await programWindows(screen.env)).map((w) => w.id), before);
        assert.equal((await shellCall(popupPage, 'incoming_caller')).result, 'Anna');
      } finally {
        popupPage.close();
      }
    });

    it('handles a close followed at once by an open in that order', async () => {
      const mainId = (await programWindows(screen.env)).find((w) => w.width === 360 * scale).id;
      const [old] = await incomingWindows(mainId);
      const replies = await Promise.all([call('incoming_popup', {}), call('incoming_popup', { caller: 'Björn' })]);
      assert.deepEqual(replies.map((r) => r.result), [null, null]);
      const [renewed] = await eventually(
        async () => (await incomingWindows(mainId)).filter((w) => w.id !== old.id).length && incomingWindows(mainId),
        10000,
        'no new popup after a close and an open',
      );
      assert.notEqual(renewed.id, old.id);
      assert.equal((await call('incoming_caller')).result, 'Björn');

      assert.equal((await call('incoming_popup', { caller: null })).result, null);
      await eventually(async () => (await incomingWindows(mainId)).length === 0, 10000, 'the popup stayed');
      assert.equal((await call('incoming_popup', {})).result, null);
      assert.equal((await call('incoming_caller')).result, 'Björn', 'closing cleared the caller');
    });
  });
}
