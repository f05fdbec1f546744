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

/**
 * An update the shell's updater found: its handle, the running and the announced version, the manifest's date and
 * notes, and the whole manifest.
 * @public
 */
export interface UpdateHandle {
  rid: number;
  currentVersion: string;
  version: string;
  date: string;
  body: string;
  rawJson: unknown;
}

const isHandleNumber = (value: unknown): value is number => Number.isSafeInteger(value) && (value as number) > 0;

const isUpdateHandle = (value: unknown): value is UpdateHandle | null =>
  value === null ||
  (typeof value === 'object' &&
    isHandleNumber((value as UpdateHandle).rid) &&
    typeof (value as UpdateHandle).version === 'string' &&
    typeof (value as UpdateHandle).currentVersion === 'string');

/**
 * Asks the update server for a newer version.
 * @returns the update, or null when the running version is the latest
 * @public
 */
export async function checkForUpdate(): Promise<UpdateHandle | null> {
  return checked(await invoke('updater.check'), isUpdateHandle, 'updater.check');
}

/**
 * Downloads the update's package and verifies its signature.
 * @returns the handle of the verified package
 * @public
 */
export async function downloadUpdate(rid: number): Promise<number> {
  return checked(await invoke('updater.download', { rid }), isHandleNumber, 'updater.download');
}

/**
 * Starts the setup program of a downloaded package; on success the shell ends the program.
 * @public
 */
export async function installUpdate(rid: number, bytesRid: number): Promise<void> {
  await invoke('updater.install', { rid, bytesRid });
}

/**
 * Releases a handle the shell holds for the page (an update or a downloaded package).
 * @public
 */
export async function releaseHandle(rid: number): Promise<void> {
  await invoke('resources.close', { rid });
}
