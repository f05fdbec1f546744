// The framework's own commands that the interface uses.
import { checked, isPositive, isSize, isString, type PhysicalSize } from './replies';
import { invoke } from './shell';

/**
 * The application's version, e.g. "0.1.10".
 * @public
 */
export async function appVersion(): Promise<string> {
  return checked(await invoke('app.version'), isString, 'app.version');
}

/**
 * The window's content size in physical pixels.
 * @public
 */
export async function innerSize(): Promise<PhysicalSize> {
  return checked(await invoke('window.inner_size'), isSize, 'window.inner_size');
}

/**
 * Physical pixels per logical unit of the window's screen.
 * @public
 */
export async function scaleFactor(): Promise<number> {
  return checked(await invoke('window.scale_factor'), isPositive, 'window.scale_factor');
}

/**
 * Resizes the window's content area to `width` × `height` logical units.
 * @public
 */
export async function setSize(width: number, height: number): Promise<void> {
  await invoke('window.set_size', { width, height });
}
