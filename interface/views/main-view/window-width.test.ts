import { beforeEach, describe, expect, it, vi } from 'vitest';

const shell = vi.hoisted(() => ({
  log: [] as string[],
  size: { width: 540, height: 750 },
  scale: 1.5,
  failNextSet: false,
  /** Each set waits for the test to release it, so calls can overlap. */
  pending: [] as Array<() => void>,
}));

vi.mock('../../bridge', () => ({
  insideShell: true,
  innerSize: async () => (shell.log.push(`read ${shell.size.width}`), { ...shell.size }),
  scaleFactor: async () => shell.scale,
  setSize: (width: number, height: number) =>
    new Promise<void>((resolve, reject) => {
      shell.log.push(`set ${width}×${height}`);
      shell.pending.push(() => {
        if (shell.failNextSet) {
          shell.failNextSet = false;
          reject(new Error('window "main" not found'));
          return;
        }
        shell.size = { width: Math.round(width * shell.scale), height: Math.round(height * shell.scale) };
        resolve();
      });
    }),
}));

const { setWindowWidth } = await import('./window-width');

/** Lets queued promise steps run, then releases the oldest waiting set. */
async function releaseNext() {
  await vi.waitFor(() => expect(shell.pending.length).toBeGreaterThan(0));
  shell.pending.shift()!();
}

beforeEach(() => {
  shell.log = [];
  shell.size = { width: 540, height: 750 };
  shell.pending = [];
});

describe('setWindowWidth', () => {
  it('keeps the content height in logical units at scale 1.5', async () => {
    const done = setWindowWidth(660);
    await releaseNext();
    await done;
    expect(shell.log).toEqual(['read 540', 'set 660×500']);
    expect(shell.size).toEqual({ width: 990, height: 750 });
  });

  it('runs quick changes one after another, so the last one decides the width', async () => {
    const first = setWindowWidth(660);
    const second = setWindowWidth(960);
    const third = setWindowWidth(360);
    for (let i = 0; i < 3; i++) await releaseNext();
    await Promise.all([first, second, third]);
    expect(shell.log).toEqual(['read 540', 'set 660×500', 'read 990', 'set 960×500', 'read 1440', 'set 360×500']);
    expect(shell.size).toEqual({ width: 540, height: 750 });
  });

  it('a failed change fails alone; the next one still runs', async () => {
    shell.failNextSet = true;
    const first = setWindowWidth(660);
    const second = setWindowWidth(960);
    await releaseNext();
    await expect(first).rejects.toThrow('not found');
    await releaseNext();
    await second;
    expect(shell.size.width).toBe(1440);
  });
});
