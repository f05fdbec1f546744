import { createLogger } from '../log';

const logger = createLogger('updater');

/** Local-storage key of the automatic-installation switch. */
export const autoUpdateKey = 'softphone.autoUpdate';

/** Whether updates install by themselves: on unless the stored value is exactly `off`. */
export function readAutoUpdate(storage: Storage = localStorage): boolean {
  try {
    return storage.getItem(autoUpdateKey) !== 'off';
  } catch (failure) {
    logger.warn('automatic updates setting unreadable', failure);
    return true;
  }
}

/** Stores the automatic-installation switch as `on` or `off`. */
export function storeAutoUpdate(on: boolean, storage: Storage = localStorage): void {
  try {
    storage.setItem(autoUpdateKey, on ? 'on' : 'off');
  } catch (failure) {
    logger.warn('automatic updates setting not stored', failure);
  }
}
