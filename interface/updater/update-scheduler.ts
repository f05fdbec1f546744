import {
  appVersion,
  checkForUpdate,
  downloadUpdate,
  insideShell,
  installUpdate,
  releaseHandle,
  type UpdateHandle,
} from '../bridge';
import { createLogger } from '../log';
import { readAutoUpdate, storeAutoUpdate } from './auto-update-setting';
import { firstCheckDelayMs, installExitWaitMs, lockRetryDelayMs, nextCheckDelay } from './constants';
import type { UpdaterSnapshot } from './update-types';

const logger = createLogger('updater');

/** The shell's updater as the schedule uses it. */
export interface UpdaterShell {
  appVersion(): Promise<string>;
  check(): Promise<UpdateHandle | null>;
  download(rid: number): Promise<number>;
  install(rid: number, bytesRid: number): Promise<void>;
  release(rid: number): Promise<void>;
}

/** The part of the `Phone` that keeps calls out during an installation. */
export interface UpdatingPhone {
  lockForUpdate(): boolean;
  unlockForUpdate(): void;
}

/** What an {@link UpdateScheduler} is built from; each part defaults to the real one. */
export interface UpdateSchedulerParts {
  shell?: UpdaterShell;
  insideShell?: boolean;
  storage?: Storage;
  random?: () => number;
}

const bridgeUpdater: UpdaterShell = {
  appVersion,
  check: checkForUpdate,
  download: downloadUpdate,
  install: installUpdate,
  release: releaseHandle,
};

/** An update found by a check, and its package's handle once downloaded. */
interface HeldUpdate {
  handle: UpdateHandle;
  bytesRid?: number;
}

const wait = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/**
 * The update schedule: the first check a minute after {@link UpdateScheduler.start}, then about every four hours;
 * a found update installs by itself (unless switched off) once the phone is free, or on request. Checks and
 * installations exclude each other; the phone is locked against new calls during an installation and unlocked
 * when it fails. Outside the desktop shell nothing is ever checked.
 */
export class UpdateScheduler {
  private snapshot: UpdaterSnapshot;
  private readonly listeners = new Set<() => void>();
  private readonly shell: UpdaterShell;
  private readonly inShell: boolean;
  private readonly storage: Storage | undefined;
  private readonly random: () => number;
  private held?: HeldUpdate;
  private checking = false;
  private installing = false;
  private started = false;
  private ended = false;
  private timer?: ReturnType<typeof setTimeout>;
  private phone?: UpdatingPhone;
  private busy = false;

  constructor(parts: UpdateSchedulerParts = {}) {
    this.shell = parts.shell ?? bridgeUpdater;
    this.inShell = parts.insideShell ?? insideShell;
    this.storage = parts.storage ?? globalThis.localStorage;
    this.random = parts.random ?? Math.random;
    this.snapshot = { version: '', status: 'idle', found: '', auto: readAutoUpdate(this.storage) };
  }

  /** The current snapshot; the same object until the next change. */
  getState(): UpdaterSnapshot {
    return this.snapshot;
  }

  /** Adds a listener called after every change; returns the function that removes it. */
  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }

  /** Starts the schedule once, inside the shell only: asks for the running version and arms the first check. */
  start(): void {
    if (!this.inShell || this.started || this.ended) return;
    this.started = true;
    this.shell.appVersion().then(
      (version) => this.set({ version }),
      (failure: unknown) => logger.warn('running version unknown', failure),
    );
    this.arm(firstCheckDelayMs);
  }

  /** Ends the schedule: no further tick, and the held update is released. */
  end(): void {
    this.ended = true;
    clearTimeout(this.timer);
    this.timer = undefined;
    if (this.held) this.release(this.held);
    this.held = undefined;
  }

  /** The phone to lock during an installation, and whether a call is going on. */
  setPhone(phone: UpdatingPhone | undefined, busy: boolean): void {
    if (phone === this.phone && busy === this.busy) return;
    this.phone = phone;
    this.busy = busy;
    this.installWhenDue();
  }

  /** Switches automatic installation and stores the choice. */
  setAuto(on: boolean): void {
    storeAutoUpdate(on, this.storage);
    this.set({ auto: on });
  }

  /** Asks the shell for a newer version; does nothing while a check or an installation runs. */
  async checkNow(): Promise<void> {
    if (!this.inShell || this.checking || this.installing || this.ended) return;
    this.checking = true;
    this.set({ status: 'checking' });
    try {
      const found = await this.shell.check();
      if (this.ended) {
        if (found) this.release({ handle: found });
        return;
      }
      const old = this.held;
      if (found && old && found.version === old.handle.version) {
        // The same update again: keep the one held with its download.
        this.release({ handle: found });
      } else {
        this.held = found ? { handle: found } : undefined;
        if (old) this.release(old);
      }
      this.set({ status: this.held ? 'available' : 'current', found: this.held?.handle.version ?? '' });
    } catch (failure) {
      logger.warn('update check failed', failure);
      this.set({ status: 'failed' });
    } finally {
      this.checking = false;
      this.installWhenDue();
    }
  }

  /**
   * Downloads the held update (once per update), locks the phone and has the shell install it; the shell then ends
   * the program. A refused lock offers the update again after {@link lockRetryDelayMs}.
   */
  async installNow(): Promise<void> {
    const update = this.held;
    const phone = this.phone;
    if (!update || !phone || this.installing || this.checking || this.ended) return;
    this.installing = true;
    this.set({ status: 'installing' });
    try {
      update.bytesRid ??= await this.shell.download(update.handle.rid);
      if (!phone.lockForUpdate()) {
        await wait(lockRetryDelayMs);
        this.set({ status: 'available' });
        return;
      }
      try {
        await this.shell.install(update.handle.rid, update.bytesRid);
        // The program should be gone by now; still being here means the installation did not take over.
        await wait(installExitWaitMs);
        throw new Error(`the program is still running ${installExitWaitMs} ms after the installation started`);
      } catch (failure) {
        phone.unlockForUpdate();
        throw failure;
      }
    } catch (failure) {
      logger.warn('update installation failed', failure);
      if (this.held === update) this.held = undefined;
      this.release(update);
      this.set({ status: 'failed', found: '' });
    } finally {
      this.installing = false;
      this.installWhenDue();
    }
  }

  private arm(delayMs: number): void {
    this.timer = setTimeout(() => {
      void this.checkNow();
      this.arm(nextCheckDelay(this.random()));
    }, delayMs);
  }

  private set(patch: Partial<UpdaterSnapshot>): void {
    if (this.ended) return;
    this.snapshot = { ...this.snapshot, ...patch };
    for (const listener of this.listeners) listener();
    this.installWhenDue();
  }

  /** The automatic rule: an available update installs as soon as automatic installation is on and no call runs. */
  private installWhenDue(): void {
    const { auto, status } = this.snapshot;
    if (auto && !this.busy && status === 'available' && this.phone && !this.installing && !this.checking) {
      void this.installNow();
    }
  }

  /** Releases the package first, then the update; the shell's errors are of no consequence here. */
  private release(update: HeldUpdate): void {
    const ignore = (failure: unknown) => logger.debug('release refused', failure);
    const { bytesRid } = update;
    if (bytesRid !== undefined) void this.shell.release(bytesRid).catch(ignore);
    void this.shell.release(update.handle.rid).catch(ignore);
  }
}
