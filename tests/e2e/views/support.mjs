// Helpers for the view tests: pictures of the real window for people to look at.
import { mkdir } from 'node:fs/promises';
import path from 'node:path';
import { programWindows } from '../desktop/support.mjs';
import { xTool } from '../support/display.mjs';
import { artifactsDir } from '../support/shell.mjs';

export const screenshotsDir = path.join(artifactsDir, 'screenshots');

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
