// The command-line test bed used by scripts/run.sh: starts with test colleagues,
// serves its state, and stops on the stop command without leaving a process.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { pbxRequest } from './lib/http.mjs';

const start = new URL('./start.mjs', import.meta.url).pathname;

// pid -> [parent pid, state] of every process
function processTable() {
  const table = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const [state, ppid] = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      table.set(Number(entry), [Number(ppid), state]);
    } catch {
      // ended meanwhile
    }
  }
  return table;
}

function descendants(root) {
  const table = processTable();
  const found = [];
  const walk = (pid) => {
    for (const [child, [parent]] of table) {
      if (parent === pid) {
        found.push(child);
        walk(child);
      }
    }
  };
  walk(root);
  return found;
}

const alive = (pids) => {
  const table = processTable();
  return pids.filter((pid) => table.has(pid) && table.get(pid)[1] !== 'Z');
};

function run(args) {
  const child = spawn(process.execPath, [start, ...args], { stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  child.stdout.on('data', (d) => (output += d));
  child.stderr.on('data', (d) => (output += d));
  const exited = new Promise((resolve) => child.once('close', (code) => resolve(code)));
  return { child, exited, output: () => output };
}

test('start.mjs --colleagues serves waiting callers; "stop" ends it and everything it started', async () => {
  const dir = mkdtempSync(join(tmpdir(), 'vestralun-cli-test-'));
  const stateFile = join(dir, 'state.json');
  const bed = run(['--colleagues', '--state-file', stateFile]);
  let started = [];
  try {
    const deadline = Date.now() + 60000;
    while (!existsSync(stateFile) && Date.now() < deadline && bed.child.exitCode === null) {
      await new Promise((r) => setTimeout(r, 100));
    }
    assert.ok(existsSync(stateFile), `no state file; output:\n${bed.output()}`);
    const state = JSON.parse(readFileSync(stateFile, 'utf8'));
    assert.equal(state.pid, bed.child.pid);
    assert.match(bed.output(), /sign in as "anna"/);

    const testbed = { pbxHost: state.pbxHost, ca: { pem: readFileSync(state.ca, 'utf8') } };
    const signIn = await pbxRequest(testbed, '/signin', {
      method: 'POST',
      body: new URLSearchParams({ login: state.signIn.login, password: state.signIn.password, next: '/ws' }).toString(),
    });
    assert.equal(signIn.status, 303);
    const cookie = signIn.headers['set-cookie'][0].split(';')[0];
    const { queues } = (await pbxRequest(testbed, '/softphone/queues', { cookie })).json();
    assert.deepEqual(queues.map((q) => q.calls.length), [2, 1]);
    started = descendants(bed.child.pid);
    assert.ok(started.length >= 10, `kamailio, turnserver and chromium run: ${started.length}`);

    const stopper = run(['stop', '--state-file', stateFile]);
    assert.equal(await stopper.exited, 0, stopper.output());
    assert.equal(await bed.exited, 0, bed.output());
    assert.equal(existsSync(stateFile), false);
    assert.equal(existsSync(state.runDir), false);
  } finally {
    bed.child.kill('SIGKILL');
    rmSync(dir, { recursive: true, force: true });
  }
  assert.deepEqual(alive(started), []);
});
