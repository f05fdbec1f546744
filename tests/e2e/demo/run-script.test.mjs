// The demo's run script (scripts/run.sh) in a copy of the project whose heavy parts stand in for themselves: the
// build waits until the test lets it finish, the test bed writes its state file and waits to be ended, and the
// program keeps the single-instance behaviour (the first runs until it is ended, a later one hands over at once).
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { copyFile, mkdir, mkdtemp, readFile, rm, stat, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import { after, before, describe, it } from 'node:test';
import { eventually } from '../support/poll.mjs';
import { repoRoot } from '../support/paths.mjs';

const stubs = {
  'scripts/install-deps.sh': '#!/bin/sh\nexit 0\n',
  // The build ends when the test writes a line to build-gate.
  'scripts/build.sh': '#!/bin/sh\nread -r _ <"$(dirname "$0")/../build-gate"\n',
  'build/shell/vestralun-softphone': `#!/bin/sh
exec 9>>"$XDG_RUNTIME_DIR/instance.lock"
flock -n 9 || exit 0
echo "$$" >>"$HOME/instances"
sleep 600 &
trap 'kill $!; exit 0' TERM
wait
`,
  'testbed/start.mjs': `import { rmSync, writeFileSync } from 'node:fs';
const stateFile = process.argv[process.argv.indexOf('--state-file') + 1];
process.on('SIGTERM', () => {
  rmSync(stateFile, { force: true });
  process.exit(0);
});
setInterval(() => {}, 1 << 30);
writeFileSync(stateFile, JSON.stringify({ pid: process.pid, pbxHost: 'pbx.test:8443', ca: new URL('ca.pem', import.meta.url).pathname,
  signIn: { login: 'demo', password: 'demo', name: 'Demo', number: '100' }, colleagues: [] }));
`,
  'bin/pactl': '#!/bin/sh\nexit 0\n',
};

/** A run of the script: its output so far and how it ended. */
function startRun(/** @type {string} */ root, /** @type {string} */ home) {
  const child = spawn('bash', [path.join(root, 'scripts/run.sh')], {
    env: { PATH: `${path.join(root, 'bin')}:${process.env.PATH}`, HOME: home },
    stdio: ['ignore', 'pipe', 'pipe'],
    detached: true,
  });
  const run = { child, output: '', ended: false, exited: /** @type {Promise<number | null>} */ (Promise.resolve(null)) };
  for (const stream of [child.stdout, child.stderr]) stream.on('data', (chunk) => (run.output += chunk));
  run.exited = new Promise((resolve) => child.once('exit', (code) => {
    run.ended = true;
    resolve(code);
  }));
  return run;
}

/** Whether `pid` has a child process now (one read, so that a child that lives a tenth of a second is seen). */
async function hasChild(/** @type {number} */ pid) {
  return (await readFile(`/proc/${pid}/task/${pid}/children`, 'utf8').catch(() => '')).trim() !== '';
}

/** Ends a process group this test started, if it still runs. */
function endGroup(/** @type {number | undefined} */ pid) {
  try {
    if (pid) process.kill(-pid, 'SIGKILL');
  } catch {
    // gone already
  }
}

describe('the demo run script', () => {
  let work = '';
  let root = '';

  before(async () => {
    work = await mkdtemp(path.join(tmpdir(), 'vestralun-run-script-'));
    root = path.join(work, 'project');
    for (const [file, text] of Object.entries(stubs)) {
      await mkdir(path.dirname(path.join(root, file)), { recursive: true });
      await writeFile(path.join(root, file), text, { mode: 0o755 });
    }
    await copyFile(path.join(repoRoot, 'scripts/run.sh'), path.join(root, 'scripts/run.sh'));
    await promisify(execFile)('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1',
      '-nodes', '-days', '1', '-subj', '/CN=demo test CA', '-keyout', path.join(work, 'ca.key'), '-out', path.join(root, 'testbed/ca.pem')]);
    await promisify(execFile)('mkfifo', [path.join(root, 'build-gate')]);
  });
  after(async () => {
    if (work) await rm(work, { recursive: true, force: true });
  });

  it('with a stale state file, a second run waits for the first one\'s demo and hands over to its program', async () => {
    const demo = path.join(root, 'build/demo');
    const state = path.join(demo, 'testbed.json');
    // A demo that ended without cleaning up: its state names a process that is gone.
    const gone = spawn('true');
    await new Promise((resolve) => gone.once('exit', resolve));
    await mkdir(demo, { recursive: true });
    await writeFile(state, JSON.stringify({ pid: gone.pid, pbxHost: 'pbx.test:8443', ca: '/nowhere' }));

    const first = startRun(root, work);
    /** @type {ReturnType<typeof startRun> | undefined} */
    let second;
    let instance = 0;
    try {
      await eventually(() => first.output.includes('run.sh: installing and building'), 10000, 'the first run holds the lock');
      second = startRun(root, work);
      // The second run has decided what to do once it runs something of its own (a pause, or the program).
      await eventually(() => hasChild(second?.child.pid ?? 0), 10000, `the second run is under way (ended: ${second.ended}, wrote: ${JSON.stringify(second.output)}; the first wrote: ${JSON.stringify(first.output)})`);
      await writeFile(path.join(root, 'build-gate'), 'built\n');

      const secondRun = second;
      await eventually(() => secondRun.ended, 30000, `the second run ends (it wrote: ${JSON.stringify(secondRun.output)})`);
      assert.equal(await second.exited, 0, `second run:\n${second.output}\nfirst run:\n${first.output}`);
      assert.match(second.output, /^run\.sh: the demo is already running; its window is brought forward/m);
      // One program runs, the first run's, and so does the test bed.
      const instances = (await readFile(path.join(demo, 'home/instances'), 'utf8')).trim().split('\n').map(Number);
      assert.equal(instances.length, 1, `${instances}`);
      [instance] = instances;
      const parent = await readFile(`/proc/${instance}/stat`, 'utf8');
      assert.equal(Number(parent.slice(parent.lastIndexOf(')') + 2).split(' ')[1]), first.child.pid);
      const { pid: testBed } = JSON.parse(await readFile(state, 'utf8'));
      assert.ok(await readFile(`/proc/${testBed}/cmdline`, 'utf8').then(() => true, () => false), 'the test bed runs');
      assert.equal(first.ended, false);

      // Quitting the program ends the demo, the test bed with it.
      process.kill(instance, 'SIGTERM');
      assert.equal(await first.exited, 0, first.output);
      await assert.rejects(stat(state), { code: 'ENOENT' });
    } finally {
      endGroup(first.child.pid);
      endGroup(second?.child.pid);
    }
  });
});
