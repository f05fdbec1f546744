// Facts about X windows on a test display, read with the X tools (xwininfo, xprop, xdotool).
import { mkdir } from 'node:fs/promises';
import path from 'node:path';
import { xTool } from './display.mjs';
import { screenshotsDir } from './paths.mjs';

/** The program's window title (the main and incoming windows). */
export const title = 'Vestralun sími';

/** Geometry and map state of one X window, as xwininfo reports it (physical pixels). */
export async function windowInfo(env, id) {
  const text = await xTool(env, 'xwininfo', ['-id', String(id)]);
  const number = (/** @type {string} */ label) => Number(new RegExp(`${label}:\\s+(-?\\d+)`).exec(text)?.[1]);
  return {
    x: number('Absolute upper-left X'),
    y: number('Absolute upper-left Y'),
    width: number('Width'),
    height: number('Height'),
    mapped: /Map State:\s+IsViewable/.test(text),
  };
}

/** The atoms of one window property (`_NET_WM_STATE`, ...). */
export async function atoms(env, id, property) {
  const text = await xTool(env, 'xprop', ['-id', String(id), property]);
  return (/=\s*(.*)$/m.exec(text)?.[1] ?? '')
    .split(',')
    .map((atom) => atom.trim())
    .filter(Boolean);
}

/** Top-level windows the window manager manages, bottom to top. */
export async function stackingOrder(env) {
  const text = await xTool(env, 'xprop', ['-root', '_NET_CLIENT_LIST_STACKING']);
  return [...text.matchAll(/0x[0-9a-f]+/g)].map((match) => Number(match[0]));
}

export async function activeWindow(env) {
  return Number((await xTool(env, 'xdotool', ['getactivewindow'])).trim());
}

/** Managed top-level windows with the program's title, with their geometry. */
export async function programWindows(env) {
  const windows = [];
  for (const id of await stackingOrder(env)) {
    const name = await xTool(env, 'xprop', ['-id', String(id), '_NET_WM_NAME']).catch(() => '');
    if (name.includes(`"${title}"`)) windows.push({ id, ...(await windowInfo(env, id)) });
  }
  return windows;
}

/** The work area `[x, y, width, height]` of the first desktop. */
export async function workArea(env) {
  const text = await xTool(env, 'xprop', ['-root', '_NET_WORKAREA']);
  const found = /=\s*(\d+), (\d+), (\d+), (\d+)/.exec(text);
  if (!found) throw new Error(`no work area in: ${text}`);
  return found.slice(1, 5).map(Number);
}

/**
 * Saves the main window as the X server shows it (test-artifacts/screenshots/<name>.png), once the page has painted
 * its last change.
 */
export async function saveWindowShot(displayEnv, page, name) {
  await mkdir(screenshotsDir, { recursive: true });
  const painted = 'new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve(true))))';
  await page.evaluate(painted);
  const [main] = await programWindows(displayEnv);
  if (!main) throw new Error('no program window to capture');
  await xTool(displayEnv, 'import', ['-window', String(main.id), path.join(screenshotsDir, `${name}.png`)]);
}
