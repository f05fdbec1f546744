// The retry of the end-to-end tests' set-up steps: a failed start is tried once more, and a step that keeps failing
// says what it was and what each attempt met.
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { startDisplay, xTool } from './display.mjs';
import { startWithRetry } from './set-up.mjs';

/** A start that fails with these messages in turn, then yields 'up'; and what it was told. */
function flaky(...failures) {
  const seen = { starts: 0, warnings: [] };
  const start = async () => {
    seen.starts += 1;
    const failure = failures.shift();
    if (failure) throw new Error(failure);
    return 'up';
  };
  return { seen, start, warn: (line) => seen.warnings.push(line) };
}

test('a start that failed once is tried again, with a word about what failed', async () => {
  const { seen, start, warn } = flaky('openbox did not manage :3 within 60000 ms');
  assert.equal(await startWithRetry('the display', start, { warn }), 'up');
  assert.equal(seen.starts, 2);
  assert.deepEqual(seen.warnings, [
    '# the display did not start (openbox did not manage :3 within 60000 ms); starting it again',
  ]);
});

test('a start that keeps failing gives up after the second attempt, naming both failures', async () => {
  const { seen, start, warn } = flaky('Xvfb did not take clients', 'openbox ended: cannot open display');
  await assert.rejects(startWithRetry('the display', start, { warn }), {
    message: 'the display did not start in 2 attempts:\nXvfb did not take clients\nopenbox ended: cannot open display',
  });
  assert.equal(seen.starts, 2);
});

test('a start that works is run once', async () => {
  const { seen, start, warn } = flaky();
  assert.equal(await startWithRetry('Chromium', start, { warn }), 'up');
  assert.equal(seen.starts, 1);
  assert.deepEqual(seen.warnings, []);
});

test('a window manager that fails its first start is started again, on a display of its own', async () => {
  // An openbox that fails once, as one did on a machine at load 30, then is the real one.
  const dir = mkdtempSync(join(tmpdir(), 'flaky-openbox-'));
  const once = join(dir, 'failed-once');
  const script = `#!/bin/sh\nif [ ! -e ${once} ]; then touch ${once}; echo 'cannot open display' >&2; exit 1; fi\n`;
  writeFileSync(join(dir, 'openbox'), `${script}exec /usr/bin/openbox "$@"\n`, { mode: 0o755 });
  const path = process.env.PATH;
  process.env.PATH = `${dir}:${path}`;
  try {
    const screen = await startDisplay();
    try {
      assert.ok(existsSync(once), 'the first openbox ran');
      const manager = await xTool(screen.env, 'xprop', ['-root', '_NET_SUPPORTING_WM_CHECK']);
      assert.match(manager, /window id/);
    } finally {
      await screen.stop();
    }
  } finally {
    process.env.PATH = path;
    rmSync(dir, { recursive: true, force: true });
  }
});

test('displays started at once each come up at the first attempt', async () => {
  // Each Xvfb but the first finds a display number taken and says so on stderr before it takes the next.
  const warnings = [];
  const screens = await Promise.all([1, 2, 3].map(() => startDisplay({ warn: (line) => warnings.push(line) })));
  try {
    assert.deepEqual(warnings, []);
    assert.equal(new Set(screens.map((screen) => screen.display)).size, 3);
  } finally {
    for (const screen of screens) await screen.stop();
  }
});
