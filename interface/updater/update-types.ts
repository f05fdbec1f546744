/**
 * Where the updater stands: `idle` before the first check, `checking`, `current` (nothing newer), `available` (an
 * update is held), `installing` (download, lock and installation), `failed` (the last step failed).
 */
export type UpdateStatus = 'idle' | 'checking' | 'current' | 'available' | 'installing' | 'failed';

/** What the updates section shows. */
export interface UpdaterSnapshot {
  /** The running version as the shell reports it; empty until known and always empty outside the shell. */
  version: string;
  status: UpdateStatus;
  /** The version of the held update, or empty. */
  found: string;
  /** Automatic installation on. */
  auto: boolean;
}

/** The snapshot with the operations of the updates section. */
export interface UpdaterState extends UpdaterSnapshot {
  setAuto(on: boolean): void;
  checkNow(): void;
  installNow(): void;
}
