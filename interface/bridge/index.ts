// The one typed channel between the interface and the desktop shell: every command name is declared once, in
// the module of its wrapper.
export {
  appVersion,
  checkForUpdate,
  downloadUpdate,
  innerSize,
  installUpdate,
  releaseHandle,
  scaleFactor,
  setSize,
  type UpdateHandle,
} from './framework-commands';
export * from './program-commands';
export type { PhysicalSize } from './replies';
export type { EventHandler, Unlisten } from './shell-channel';
export { emitTo, insideShell, invoke, listen, windowLabel } from './shell';
