export { autoUpdateKey, readAutoUpdate, storeAutoUpdate } from './auto-update-setting';
export { firstCheckDelayMs, installExitWaitMs, lockRetryDelayMs, nextCheckDelay } from './constants';
export {
  UpdateScheduler,
  type UpdateSchedulerParts,
  type UpdatingPhone,
  type UpdaterShell,
} from './update-scheduler';
export type { UpdaterSnapshot, UpdaterState, UpdateStatus } from './update-types';
