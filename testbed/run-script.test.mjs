// scripts/run.sh started while the demo runs: it leaves the running demo alone (its test bed, its state, its own
// sound server) and only starts the program, whose single-instance guard brings the window forward, saying so in
// one line. The script runs from a copy of the repository's layout with a stand-in program that notes how it was
// started, and a lock held as the running demo holds it.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { chmodSync, cpSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';

const runScript = new URL('../scripts/run.sh', import.meta.url).pathname;

test('a second run.sh while the demo runs touches nothing of it and starts the program once', async () => {
  const root = mkdtempSync(join(tmpdir(), 'vestralun-run-'));
  const demo = join(root, 'build/demo');
  const started = join(root, 'started.txt');
  mkdirSync(join(root, 'scripts'));
  cpSync(runScript, join(root, 'scripts/run.sh'));
  mkdirSync(join(root, 'build/shell'), { recursive: true });
  const program = join(root, 'build/shell/vestralun-softphone');
  writeFileSync(
    program,
    `#!/bin/sh\nprintf '%s\\n' "$HOME" "$QTWEBENGINE_CHROMIUM_FLAGS" "$*" >> '${started}'\n`,
  );
  chmodSync(program, 0o755);
  mkdirSync(join(demo, 'sound/runtime'), { recursive: true });
  // The running demo: a test bed whose command line names its state file (a second command keeps bash from
  // replacing itself with sleep, whose command line would not), and a program with the demo's home.
  const stateFile = join(demo, 'testbed.json');
  const testBed = spawn('bash', ['-c', 'sleep 60; true', stateFile], { stdio: 'ignore' });
  const demoProgram = spawn('sleep', ['60'], { stdio: 'ignore', env: { ...process.env, HOME: join(demo, 'home') } });
  const state = JSON.stringify({ pid: testBed.pid, pbxHost: 'pbx.test:8443', ca: join(demo, 'ca.pem') });
  writeFileSync(stateFile, state);
  writeFileSync(join(demo, 'sound/native'), 'the running demo sound server');
  const holder = spawn('flock', [join(demo, 'run.lock'), 'sleep', '60'], { stdio: 'ignore' });
  try {
    const deadline = Date.now() + 10000;
    while (spawnSync('flock', ['-n', join(demo, 'run.lock'), 'true']).status === 0) {
      assert.ok(Date.now() < deadline, 'the lock was not taken');
      await new Promise((resolve) => setTimeout(resolve, 50));
    }

    const run = spawnSync('bash', [join(root, 'scripts/run.sh')], { encoding: 'utf8', timeout: 30000 });
    assert.equal(run.status, 0, run.stderr);
    assert.equal(run.stderr, '');
    const lines = run.stdout.split('\n').filter(Boolean);
    assert.equal(lines.length, 1, run.stdout);
    assert.match(lines[0], /already running; its window is brought forward/);

    const [home, flags, args] = readFileSync(started, 'utf8').split('\n');
    assert.equal(home, join(demo, 'home'));
    assert.match(flags, /MAP pbx\.test 127\.0\.0\.1/);
    assert.equal(args, '');
    assert.equal(readFileSync(join(demo, 'testbed.json'), 'utf8'), state);
    assert.equal(readFileSync(join(demo, 'sound/native'), 'utf8'), 'the running demo sound server');
  } finally {
    holder.kill();
    testBed.kill();
    demoProgram.kill();
    rmSync(root, { recursive: true, force: true });
  }
});
