// The incoming-call alert in the real shell on a real X display, signed in to the test PBX, with a JsSIP caller and
// an mpv player on a private session bus: a call while another program is in front raises the incoming window in the
// corner; "Svara" answers and brings the main window forward; "Hafna" declines; a caller who gives up closes it; a
// late "Hafna" after answering in the main window keeps the call; the player is paused during a call and resumed after
// it. The incoming window is also shown at scale 1 and 1.5 for the screenshots.
import assert from 'node:assert/strict';
import { mkdir, mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { launchFarEnds } from '../../../testbed/far-end/index.mjs';
import { startTestbed } from '../../../testbed/index.mjs';
import { CdpSession, listTargets } from '../support/cdp.mjs';
import { startDisplay, xTool } from '../support/display.mjs';
import { Players, startSessionBus, writeTone } from '../support/mpris.mjs';
import { screenshotsDir } from '../support/paths.mjs';
import { eventually, holds } from '../support/poll.mjs';
import { startProcess, stopProcessGroup } from '../support/processes.mjs';
import { shellCall, waitForShellChannel } from '../support/shell-bridge.mjs';
import { launchShell, makeUserHome, submitSignInForm, testEngineFlags, trustCa } from '../support/shell.mjs';
import { activeWindow, programWindows, stackingOrder, workArea } from '../support/x11.mjs';


/** The page of the window labelled `label`, once its channel to the shell is in place. */
function labelledPage(port, label, timeoutMs = 15000) {
  return eventually(
    async () => {
      for (const target of await listTargets(port)) {
        if (target.type !== 'page' || !target.url.startsWith('app://')) continue;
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
    },
    timeoutMs,
    `no page in the window ${label}`,
  );
}

/** Saves one X window as test-artifacts/screenshots/<name>.png. */
async function saveWindow(env, id, name) {
  await mkdir(screenshotsDir, { recursive: true });
  await xTool(env, 'import', ['-window', String(id), path.join(screenshotsDir, `${name}.png`)]);
}

/** The program's windows other than the main one. */
async function incomingWindows(env, mainId) {
  return (await programWindows(env)).filter((w) => w.id !== mainId && w.mapped);
}

/** Waits until the incoming window's page shows `caller`; yields that page's session. */
async function popupShowing(port, caller) {
  const popup = await labelledPage(port, 'incoming');
  await popup.waitFor(`document.querySelector('.popup .name')?.textContent === ${JSON.stringify(caller)}`);
  await popup.evaluate(`new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => done(1))))`);
  return popup;
}

for (const scale of [1, 1.5]) {
  describe(`the incoming window's view at scale ${scale}`, () => {
    let screen;
    let home;
    let shell;

    before(async () => {
      screen = await startDisplay({ size: '1920x1080x24' });
      home = await makeUserHome();
      shell = await launchShell({ displayEnv: screen.env, home, env: { QT_SCALE_FACTOR: String(scale) } });
      await waitForShellChannel(await shell.openPage());
    });

    after(async () => {
      await shell?.stop();
      await home?.remove();
      await screen?.stop();
    });

    it('shows the caller, the answer and the decline button in its corner', async () => {
      const main = await labelledPage(shell.port, 'main');
      await shellCall(main, 'incoming_popup', { caller: 'Guðrún Ólafsdóttir (Þjónustuver)' });
      const popup = await popupShowing(shell.port, 'Guðrún Ólafsdóttir (Þjónustuver)');
      const buttons = await popup.evaluate(
        `JSON.stringify([...document.querySelectorAll('.popup button')].map((b) => b.textContent))`,
      );
      assert.deepEqual(JSON.parse(buttons), ['Svara', 'Hafna']);
      const [mainWindow] = (await programWindows(screen.env)).filter((w) => w.width === 360 * scale);
      const [window] = await eventually(
        () => incomingWindows(screen.env, mainWindow?.id).then((w) => w.length && w),
        10000,
        'no incoming window',
      );
      const [x, y, width, height] = await workArea(screen.env);
      assert.equal(window.x + window.width, Math.round((x + width) / scale - 16) * scale);
      assert.equal(window.y + window.height, Math.round((y + height) / scale - 16) * scale);
      await saveWindow(screen.env, window.id, `calls-incoming-window-scale-${scale}`);
      popup.close();
      main.close();
    });
  });
}

describe('the incoming-call alert signed in', () => {
  let screen;
  let testbed;
  let bus;
  let folder;
  let players;
  let music;
  let home;
  let shell;
  let main;
  let farEnds;
  let jon;
  let other;

  before(async () => {
    screen = await startDisplay({ size: '1920x1080x24' });
    testbed = await startTestbed({ turn: false });
    bus = await startSessionBus();
    folder = await mkdtemp(path.join(tmpdir(), 'vestralun-calls-'));
    await writeTone(path.join(folder, 'tone.wav'));
    players = new Players(bus.env, path.join(folder, 'tone.wav'));
    music = await players.mpv();
    home = await makeUserHome();
    await trustCa(home, testbed.ca.path);
    farEnds = await launchFarEnds(testbed);
    jon = await farEnds.register('5551201', { incoming: { mode: 'manual' } });
    shell = await launchShell({
      displayEnv: screen.env,
      home,
      env: bus.env,
      engineFlags: [...testEngineFlags, `"--host-resolver-rules=MAP ${testbed.hostname} 127.0.0.1"`],
    });
    main = await shell.openPage();
    await main.waitFor(`document.querySelector('.app .rail') !== null`, 30000);
    await signInOnForm();
    await main.waitFor(`document.querySelector('main .status')?.textContent === 'Tilbúið'`, 30000);
  });

  after(async () => {
    await stopProcessGroup(other).catch(() => {});
    main?.close();
    await shell?.stop();
    await farEnds?.close();
    await players?.stop();
    await bus?.stop();
    await testbed?.stop();
    await screen?.stop();
    await home?.remove();
    if (folder) await rm(folder, { recursive: true, force: true });
  });

  /** Signs in as Anna on the PBX's form in the shell's sign-in window. */
  const signInOnForm = () => submitSignInForm(shell.port, { login: 'anna', password: 'anna-pw-1001' });

  const status = () => main.evaluate(`document.querySelector('main .status')?.textContent`);
  const waitStatus = (text, ms = 15000) =>
    main.waitFor(`document.querySelector('main .status')?.textContent === ${JSON.stringify(text)}`, ms);
  const mainWindowId = async () => (await programWindows(screen.env)).find((w) => w.width === 360).id;

  /** Puts another program's window in front, so the main window has no focus. */
  async function otherProgramInFront() {
    if (!other?.running) {
      other = startProcess('xmessage', ['-geometry', '400x200+100+100', 'Annað forrit'], { env: screen.env });
    }
    const found = () => xTool(screen.env, 'xdotool', ['search', '--name', '^xmessage$']).catch(() => '');
    const id = await eventually(async () => (await found()).trim().split('\n')[0], 10000, 'no other program window');
    await xTool(screen.env, 'xdotool', ['windowactivate', '--sync', id]);
    await eventually(async () => (await activeWindow(screen.env)) === Number(id), 10000, 'another program in front');
    await main.waitFor(`!document.hasFocus()`);
    return Number(id);
  }

  /** Jón calls; yields his call id once the incoming window shows him. */
  async function ringWhileAway() {
    const since = await jon.nextSeq();
    const id = await jon.call('1101');
    await waitStatus('Símtal berst · Jón Sigurðsson');
    const popup = await popupShowing(shell.port, 'Jón Sigurðsson');
    return { id, since, popup };
  }

  const noIncomingWindow = async () => {
    const mainId = await mainWindowId();
    await eventually(async () => (await incomingWindows(screen.env, mainId)).length === 0, 10000, 'window stayed');
  };

  it('raises the incoming window in the corner while away; "Svara" answers and brings main forward', async () => {
    const front = await otherProgramInFront();
    const { id, since, popup } = await ringWhileAway();
    const mainId = await mainWindowId();
    const [window] = await incomingWindows(screen.env, mainId);
    const [x, y, width, height] = await workArea(screen.env);
    assert.deepEqual([window.x + window.width, window.y + window.height], [x + width - 16, y + height - 16]);
    const order = await stackingOrder(screen.env);
    assert.ok(order.indexOf(window.id) > order.indexOf(front), `stacking: ${order}`);
    assert.equal(await activeWindow(screen.env), front, 'the incoming window took the focus');
    assert.equal(await players.status(music), 'Playing', 'ringing alone pauses nothing');

    await popup.evaluate(`(document.querySelector('.popup .answer').click(), true)`);
    popup.close();
    await jon.waitFor('confirmed', { id }, { since });
    await waitStatus('Í símtali · Jón Sigurðsson');
    await eventually(async () => (await activeWindow(screen.env)) === mainId, 10000, 'the main window is not in front');
    await noIncomingWindow();
    await jon.expectAudio(id);
    await players.waitForStatus(music, 'Paused', 10000);

    await jon.hangup(id);
    await waitStatus('Tilbúið');
    await players.waitForStatus(music, 'Playing', 10000);
  });

  it('"Hafna" declines the ringing call and the window closes', async () => {
    await otherProgramInFront();
    const { id, since, popup } = await ringWhileAway();
    await popup.evaluate(`(document.querySelector('.popup .decline').click(), true)`);
    popup.close();
    const ended = await jon.waitFor('failed', { id }, { since });
    assert.equal(ended.status, 480);
    await noIncomingWindow();
    await waitStatus('Tilbúið');
  });

  it('a caller who gives up closes the window', async () => {
    await otherProgramInFront();
    const { id, popup } = await ringWhileAway();
    popup.close();
    await jon.hangup(id);
    await noIncomingWindow();
    await waitStatus('Tilbúið');
  });

  it('a late "Hafna" after answering in the main window keeps the call', async () => {
    await otherProgramInFront();
    const { id, since, popup } = await ringWhileAway();
    // The user answers in the main window; the press in the incoming window arrives after that.
    await main.evaluate(`(document.querySelector('.keys button.call').click(), true)`);
    await popup.evaluate(`(document.querySelector('.popup .decline').click(), true)`).catch(() => undefined);
    popup.close();
    await jon.waitFor('confirmed', { id }, { since });
    await waitStatus('Í símtali · Jón Sigurðsson');
    await holds(async () => (await status()) === 'Í símtali · Jón Sigurðsson', 1500, 'the call kept after the late "Hafna"');
    await jon.expectAudio(id);
    await noIncomingWindow();
    await jon.hangup(id);
    await waitStatus('Tilbúið');
  });
});
