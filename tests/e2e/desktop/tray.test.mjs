// The tray icon in an XEmbed tray host (trayer), the main window that hides instead of closing, the second launch
// that brings it forward and ends with 0, and "Hætta" that ends the program with 0 and resumes the media it paused.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { promisify } from 'node:util';
import { setTimeout as sleep } from 'node:timers/promises';
import { xTool } from '../support/display.mjs';
import { Players, startSessionBus, writeTone } from '../support/mpris.mjs';
import { eventually } from '../support/poll.mjs';
import { startProcess, stopProcessGroup, waitForExit } from '../support/processes.mjs';
import { shellCall } from '../support/shell-bridge.mjs';
import { startShellSession } from '../support/shell-session.mjs';
import { launchShell } from '../support/shell.mjs';
import { activeWindow, programWindows, windowInfo } from '../support/x11.mjs';

const run = promisify(execFile);

describe('the tray icon and the main window', () => {
  /** @type {Awaited<ReturnType<typeof startShellSession>>} */
  let session;
  let screen;
  let trayer;
  let shell;
  let page;
  let mainId;
  let bus;
  let folder;
  let players;
  let music;

  const panel = async () => Number((await xTool(screen.env, 'xdotool', ['search', '--class', 'trayer'])).trim().split('\n').at(-1));
  const mainMapped = async () => (await windowInfo(screen.env, mainId)).mapped;
  const clickTray = async (button) => {
    const box = await windowInfo(screen.env, await panel());
    const [x, y] = [box.x + box.width / 2, box.y + box.height / 2].map((v) => String(Math.round(v)));
    await xTool(screen.env, 'xdotool', ['mousemove', x, y, 'sleep', '0.2', 'click', String(button)]);
  };
  const closeMain = async () => {
    await xTool(screen.env, 'wmctrl', ['-i', '-c', String(mainId)]);
    await eventually(async () => !(await mainMapped()), 10000, 'the main window did not hide');
  };

  before(async () => {
    // A private session bus with one playing mpv: the program pauses it, and quitting from the tray resumes it.
    bus = await startSessionBus();
    folder = await mkdtemp(path.join(tmpdir(), 'vestralun-tray-'));
    await writeTone(path.join(folder, 'tone.wav'));
    players = new Players(bus.env, path.join(folder, 'tone.wav'));
    music = await players.mpv();
    session = await startShellSession({
      env: bus.env,
      prepare: async (context) => {
        screen = context.screen;
        trayer = startProcess(
          'trayer',
          ['--edge', 'bottom', '--align', 'right', '--widthtype', 'request', '--height', '32', '--SetDockType', 'true',
            '--SetPartialStrut', 'true', '--transparent', 'false', '--expand', 'true'],
          { env: screen.env, name: 'trayer' },
        );
        await eventually(() => panel().catch(() => 0), 10000, 'trayer did not start');
      },
    });
    ({ shell, page } = session);
    mainId = (await eventually(() => programWindows(screen.env).then((w) => w.length && w), 10000, 'no main window'))[0].id;
  });

  after(async () => {
    await session?.shell.stop();
    if (trayer) await stopProcessGroup(trayer);
    await session?.stop();
    await players?.stop();
    await bus?.stop();
    if (folder) await rm(folder, { recursive: true, force: true });
  });

  it('shows the icon in the tray host', async () => {
    // The empty panel is 2 pixels wide; the embedded icon widens it.
    const box = await eventually(async () => {
      const info = await windowInfo(screen.env, await panel());
      return info.width >= 16 && info;
    }, 15000, 'the icon was not embedded');
    assert.ok(box.mapped);
    await session.screenshot('desktop-tray');
  });

  it('hides the main window on close and keeps running', async () => {
    await closeMain();
    assert.equal(shell.process.running, true);
    assert.equal(await page.evaluate('1 + 1'), 2);
  });

  it('shows the main window again on a left click on the icon', async () => {
    await clickTray(1);
    await eventually(mainMapped, 10000, 'the main window was not shown');
    await eventually(async () => (await activeWindow(screen.env)) === mainId, 10000, 'the main window has no focus');
  });

  it('restores and focuses a minimised main window on a left click on the icon', async () => {
    await xTool(screen.env, 'xdotool', ['windowminimize', String(mainId)]);
    await eventually(async () => !(await mainMapped()), 10000, 'the main window was not minimised');
    await clickTray(1);
    await eventually(mainMapped, 10000, 'the main window was not restored');
    await eventually(async () => (await activeWindow(screen.env)) === mainId, 10000, 'the main window has no focus');
  });

  it('hands a second launch over before its web engine starts: it ends with 0 and shows nothing, the first comes forward', async () => {
    await closeMain();
    // The engine reports its switches when it starts; a launch that only hands over never starts it.
    const second = await launchShell({
      displayEnv: screen.env,
      home: session.home,
      env: { QT_LOGGING_RULES: 'qt.webenginecontext.info=true' },
    });
    const seen = new Set();
    const watching = (async () => {
      while (second.process.running) {
        const ids = await run('xdotool', ['search', '--pid', String(second.process.child.pid)], { env: screen.env })
          .then(({ stdout }) => stdout.trim())
          .catch(() => '');
        if (ids) seen.add(ids);
        await sleep(50);
      }
    })();
    const exit = await waitForExit(second.process, 15000);
    await watching;
    await second.stop();
    assert.deepEqual(exit, { code: 0, signal: null });
    assert.deepEqual([...seen], [], 'the second launch showed a window');
    assert.doesNotMatch(second.process.output, /autoplay-policy/, 'the second launch started its web engine');
    await eventually(mainMapped, 10000, 'the main window was not brought forward');
    assert.equal(shell.process.running, true);
  });

  it('ends with 0 from the menu item "Hætta" and resumes the media it paused', async () => {
    assert.equal((await shellCall(page, 'pause_media', { paused: true })).result, null);
    await players.waitForStatus(music, 'Paused', 10000);
    await clickTray(3);
    // The menu is a popup of the program's own: "Opna" above "Hætta".
    const menu = await eventually(async () => {
      const ids = (await xTool(screen.env, 'xdotool', ['search', '--onlyvisible', '--pid', String(shell.process.child.pid)])).trim().split('\n');
      for (const id of ids.map(Number)) {
        if (id === mainId) continue;
        const info = await windowInfo(screen.env, id);
        if (info.mapped && info.height > 20 && info.height < 200 && info.width < 400) return info;
      }
      return undefined;
    }, 10000, 'the menu did not open');
    const [x, y] = [menu.x + menu.width / 2, menu.y + menu.height * 0.75].map((v) => String(Math.round(v)));
    await xTool(screen.env, 'xdotool', ['mousemove', x, y, 'sleep', '0.2', 'click', '1']);
    assert.deepEqual(await waitForExit(shell.process, 15000), { code: 0, signal: null });
    await players.waitForStatus(music, 'Playing', 5000);
  });
});
