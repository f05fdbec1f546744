import { innerSize, insideShell, scaleFactor, setSize } from '../../bridge';

/** Logical width of the main window with no side panel: rail 48 + view 312. */
export const baseWindowWidth = 360;
/** Logical width each side panel adds. */
export const panelWidth = 300;

let latest: Promise<void> = Promise.resolve();

/**
 * Sets the window's width in logical units and keeps its content height. Calls run one after another, each reading
 * the size only once the one before has set it, so quick toggles end at the width of the last one. Outside the
 * desktop shell it does nothing.
 */
export function setWindowWidth(width: number): Promise<void> {
  if (!insideShell) return Promise.resolve();
  const step = latest.then(() => resize(width));
  latest = step.catch(() => undefined);
  return step;
}

async function resize(width: number): Promise<void> {
  const [size, scale] = await Promise.all([innerSize(), scaleFactor()]);
  await setSize(width, size.height / scale);
}
