import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { UpdateHandle } from '../bridge';
import { autoUpdateKey, readAutoUpdate } from './auto-update-setting';
import { firstCheckDelayMs, installExitWaitMs, lockRetryDelayMs, nextCheckDelay } from './constants';
import { UpdateScheduler, type UpdaterShell, type UpdatingPhone } from './update-scheduler';

const hourMs = 3_600_000;

/** The shell's updater: each check answers from `nextCheck`; downloads, installs and releases are recorded. */
class FakeShell implements UpdaterShell {
  nextCheck: () => Promise<UpdateHandle | null> = async () => null;
  download = vi.fn(async (rid: number) => 1000 + rid);
  install = vi.fn(async (_rid: number, _bytesRid: number) => undefined);
  release = vi.fn(async (_rid: number) => undefined);
  checks = 0;
  private lastRid = 0;

  appVersion = vi.fn(async () => '0.1.10');

  check(): Promise<UpdateHandle | null> {
    this.checks += 1;
    return this.nextCheck();
  }

  /** A check result for `version` with a fresh handle. */
  offer(version: string): void {
    this.nextCheck = async () => ({
      rid: ++this.lastRid,
      currentVersion: '0.1.10',
      version,
      date: '',
      body: '',
      rawJson: {},
    });
  }
}

class FakePhone implements UpdatingPhone {
  locks: boolean[] = [];
  refuse = 0;
  unlocks = 0;
  lockForUpdate(): boolean {
    const locked = this.refuse-- <= 0;
    this.locks.push(locked);
    return locked;
  }
  unlockForUpdate(): void {
    this.unlocks += 1;
  }
}

function setUp({ auto = true, inShell = true } = {}) {
  localStorage.setItem(autoUpdateKey, auto ? 'on' : 'off');
  const shell = new FakeShell();
  const phone = new FakePhone();
  const scheduler = new UpdateScheduler({ shell, insideShell: inShell, random: () => 0 });
  return { shell, phone, scheduler, status: () => scheduler.getState().status };
}

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
});
afterEach(() => {
  vi.useRealTimers();
});

describe('the schedule', () => {
  it('checks a minute after the start, then every four hours give or take half an hour', async () => {
    const randoms = [0, 0.999];
    const shell = new FakeShell();
    const scheduler = new UpdateScheduler({ shell, insideShell: true, random: () => randoms.shift() ?? 0.5 });
    scheduler.start();
    scheduler.start();
    await vi.advanceTimersByTimeAsync(firstCheckDelayMs - 1);
    expect(shell.checks).toBe(0);
    expect(scheduler.getState()).toMatchObject({ version: '0.1.10', status: 'idle' });
    await vi.advanceTimersByTimeAsync(1);
    expect(shell.checks).toBe(1);
    expect(scheduler.getState().status).toBe('current');

    await vi.advanceTimersByTimeAsync(3.5 * hourMs - 1);
    expect(shell.checks).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(shell.checks).toBe(2);
    // random just under 1: just under four and a half hours.
    expect(nextCheckDelay(0.999)).toBeGreaterThan(4.49 * hourMs);
    expect(nextCheckDelay(0.999)).toBeLessThan(4.5 * hourMs);
    await vi.advanceTimersByTimeAsync(nextCheckDelay(0.999) - 1);
    expect(shell.checks).toBe(2);
    await vi.advanceTimersByTimeAsync(1);
    expect(shell.checks).toBe(3);

    scheduler.end();
    await vi.advanceTimersByTimeAsync(5 * hourMs);
    expect(shell.checks).toBe(3);
  });

  it('does nothing outside the shell', async () => {
    const { shell, scheduler, phone } = setUp({ inShell: false });
    scheduler.setPhone(phone, false);
    scheduler.start();
    await scheduler.checkNow();
    await vi.advanceTimersByTimeAsync(10 * hourMs);
    expect(shell.checks).toBe(0);
    expect(shell.appVersion).not.toHaveBeenCalled();
    expect(scheduler.getState()).toMatchObject({ version: '', status: 'idle' });
  });

  it('does not tick again while a check is still running, and releases the held update at the end', async () => {
    const { shell, scheduler } = setUp({ auto: false });
    shell.offer('0.1.11');
    await scheduler.checkNow();
    let answer: (value: null) => void = () => undefined;
    shell.nextCheck = () => new Promise((resolve) => (answer = resolve));
    void scheduler.checkNow();
    await scheduler.checkNow();
    expect(shell.checks).toBe(2);
    expect(scheduler.getState().status).toBe('checking');
    answer(null);
    await vi.advanceTimersByTimeAsync(0);
    expect(shell.release).toHaveBeenCalledWith(1);
    expect(scheduler.getState()).toMatchObject({ status: 'current', found: '' });
  });
});

describe('checks', () => {
  it('keeps the held update and its download when the same version is found again', async () => {
    const { shell, phone, scheduler, status } = setUp({ auto: false });
    scheduler.setPhone(phone, false);
    shell.offer('0.1.11');
    await scheduler.checkNow();
    expect(scheduler.getState()).toMatchObject({ status: 'available', found: '0.1.11' });

    phone.refuse = 1;
    const install = scheduler.installNow();
    await vi.advanceTimersByTimeAsync(lockRetryDelayMs);
    await install;
    expect(status()).toBe('available');
    expect(shell.download).toHaveBeenCalledTimes(1);

    await scheduler.checkNow();
    expect(shell.release.mock.calls).toEqual([[2]]);
    expect(scheduler.getState()).toMatchObject({ status: 'available', found: '0.1.11' });

    void scheduler.installNow();
    await vi.advanceTimersByTimeAsync(0);
    expect(shell.download).toHaveBeenCalledTimes(1);
    expect(shell.install).toHaveBeenCalledWith(1, 1001);
  });

  it('replaces a held update by a newer one, releasing its package first', async () => {
    const { shell, phone, scheduler } = setUp({ auto: false });
    scheduler.setPhone(phone, false);
    shell.offer('0.1.11');
    await scheduler.checkNow();
    phone.refuse = 1;
    const install = scheduler.installNow();
    await vi.advanceTimersByTimeAsync(lockRetryDelayMs);
    await install;
    shell.offer('0.1.12');
    await scheduler.checkNow();
    expect(shell.release.mock.calls).toEqual([[1001], [1]]);
    expect(scheduler.getState()).toMatchObject({ status: 'available', found: '0.1.12' });
  });

  it('keeps an update held through a failed check without installing it', async () => {
    const { shell, phone, scheduler } = setUp({ auto: true });
    shell.offer('0.1.11');
    await scheduler.checkNow();
    shell.nextCheck = () => Promise.reject(new Error('stalled'));
    await scheduler.checkNow();
    expect(scheduler.getState()).toMatchObject({ status: 'failed', found: '0.1.11' });

    scheduler.setPhone(phone, false);
    await vi.advanceTimersByTimeAsync(0);
    expect(shell.download).not.toHaveBeenCalled();

    shell.offer('0.1.11');
    await scheduler.checkNow();
    await vi.advanceTimersByTimeAsync(0);
    expect(shell.install).toHaveBeenCalledWith(1, 1001);
    expect(shell.release).toHaveBeenCalledWith(2);
  });
});

describe('installation', () => {
  it('waits for the end of the call when installing by itself', async () => {
    const { shell, phone, scheduler, status } = setUp({ auto: true });
    scheduler.setPhone(phone, true);
    shell.offer('0.1.11');
    await scheduler.checkNow();
    await vi.advanceTimersByTimeAsync(0);
    expect(status()).toBe('available');
    expect(shell.download).not.toHaveBeenCalled();

    scheduler.setPhone(phone, false);
    await vi.advanceTimersByTimeAsync(0);
    expect(status()).toBe('installing');
    expect(phone.locks).toEqual([true]);
    expect(shell.install).toHaveBeenCalledWith(1, 1001);
    expect(phone.unlocks).toBe(0);
  });

  it('retries a refused lock every five seconds with one download', async () => {
    const { shell, phone, scheduler, status } = setUp({ auto: true });
    phone.refuse = 2;
    scheduler.setPhone(phone, false);
    shell.offer('0.1.11');
    await scheduler.checkNow();
    await vi.advanceTimersByTimeAsync(0);
    expect(phone.locks).toEqual([false]);
    expect(status()).toBe('installing');

    await vi.advanceTimersByTimeAsync(lockRetryDelayMs - 1);
    expect(phone.locks).toEqual([false]);
    await vi.advanceTimersByTimeAsync(1);
    expect(phone.locks).toEqual([false, false]);
    await vi.advanceTimersByTimeAsync(lockRetryDelayMs);
    expect(phone.locks).toEqual([false, false, true]);
    expect(shell.download).toHaveBeenCalledTimes(1);
    expect(shell.install).toHaveBeenCalledTimes(1);
  });

  it('releases the update and reports the failure when the download fails', async () => {
    const { shell, phone, scheduler } = setUp({ auto: true });
    shell.download.mockRejectedValueOnce(new Error('signature does not match'));
    scheduler.setPhone(phone, false);
    shell.offer('0.1.11');
    await scheduler.checkNow();
    await vi.advanceTimersByTimeAsync(0);
    expect(scheduler.getState()).toMatchObject({ status: 'failed', found: '' });
    expect(shell.release.mock.calls).toEqual([[1]]);
    expect(phone.locks).toEqual([]);
    // Nothing is held any more.
    await scheduler.installNow();
    expect(shell.download).toHaveBeenCalledTimes(1);
  });

  it('unlocks the phone before it reports a failed installation', async () => {
    const { shell, phone, scheduler } = setUp({ auto: false });
    const seen: string[] = [];
    scheduler.subscribe(() => seen.push(`${scheduler.getState().status} unlocks=${phone.unlocks}`));
    shell.install.mockRejectedValueOnce(new Error('cannot start the setup program'));
    scheduler.setPhone(phone, false);
    shell.offer('0.1.11');
    await scheduler.checkNow();
    await scheduler.installNow();
    expect(seen.at(-1)).toBe('failed unlocks=1');
    expect(shell.release.mock.calls).toEqual([[1001], [1]]);
  });

  it('gives up on an installation that left the program running', async () => {
    const { shell, phone, scheduler, status } = setUp({ auto: false });
    scheduler.setPhone(phone, false);
    shell.offer('0.1.11');
    await scheduler.checkNow();
    const install = scheduler.installNow();
    await vi.advanceTimersByTimeAsync(installExitWaitMs - 1);
    expect(status()).toBe('installing');
    expect(phone.unlocks).toBe(0);
    await vi.advanceTimersByTimeAsync(1);
    await install;
    expect(status()).toBe('failed');
    expect(phone.unlocks).toBe(1);
  });

  it('installs nothing without a phone or a held update', async () => {
    const { shell, phone, scheduler } = setUp({ auto: false });
    await scheduler.installNow();
    shell.offer('0.1.11');
    await scheduler.checkNow();
    await scheduler.installNow();
    expect(shell.download).not.toHaveBeenCalled();
    scheduler.setPhone(phone, false);
    void scheduler.installNow();
    await vi.advanceTimersByTimeAsync(0);
    expect(shell.download).toHaveBeenCalledTimes(1);
  });

  it('while it downloads, a second press and a check that comes due do nothing', async () => {
    const { shell, phone, scheduler } = setUp({ auto: false });
    scheduler.setPhone(phone, false);
    shell.offer('0.1.11');
    await scheduler.checkNow();
    shell.download.mockImplementation(() => new Promise<number>(() => undefined));
    void scheduler.installNow();
    void scheduler.installNow();
    await scheduler.checkNow();
    expect(shell.download).toHaveBeenCalledTimes(1);
    expect(shell.checks).toBe(1);
    expect(scheduler.getState().status).toBe('installing');
  });
});

describe('the automatic-installation switch', () => {
  it('is stored as on or off, and anything but off reads as on', () => {
    const { scheduler } = setUp({ auto: true });
    scheduler.setAuto(false);
    expect(localStorage.getItem(autoUpdateKey)).toBe('off');
    expect(scheduler.getState().auto).toBe(false);
    scheduler.setAuto(true);
    expect(localStorage.getItem(autoUpdateKey)).toBe('on');
    for (const [stored, on] of [
      ['off', false],
      ['on', true],
      ['OFF', true],
      ['', true],
      [null, true],
    ] as const) {
      if (stored === null) localStorage.removeItem(autoUpdateKey);
      else localStorage.setItem(autoUpdateKey, stored);
      expect(readAutoUpdate(), String(stored)).toBe(on);
    }
  });

  it('installs an update that is waiting as soon as it is switched on', async () => {
    const { shell, phone, scheduler } = setUp({ auto: false });
    scheduler.setPhone(phone, false);
    shell.offer('0.1.11');
    await scheduler.checkNow();
    await vi.advanceTimersByTimeAsync(0);
    expect(shell.download).not.toHaveBeenCalled();
    scheduler.setAuto(true);
    await vi.advanceTimersByTimeAsync(0);
    expect(shell.install).toHaveBeenCalledTimes(1);
  });
});
