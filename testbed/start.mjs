#!/usr/bin/env node
// Starts the loopback test PBX in the foreground until SIGINT/SIGTERM, or stops
// one started with --state-file.
//
//   node testbed/start.mjs [--colleagues] [--state-file FILE] [--session-file FILE] [--keep-run-dir]
//                          [--sip-port N] [--ws-port N] [--turn-port N] [--no-turn]
//   node testbed/start.mjs stop --state-file FILE
import { readFileSync, rmSync, writeFileSync } from 'node:fs';
import { parseArgs } from 'node:util';
import { startTestbed } from './index.mjs';

const { values, positionals } = parseArgs({
  allowPositionals: true,
  options: {
    colleagues: { type: 'boolean', default: false },
    'state-file': { type: 'string' },
    'session-file': { type: 'string' },
    'keep-run-dir': { type: 'boolean', default: false },
    'sip-port': { type: 'string' },
    'ws-port': { type: 'string' },
    'turn-port': { type: 'string' },
    'no-turn': { type: 'boolean', default: false },
  },
});

const stateFile = values['state-file'];

if (positionals[0] === 'stop') {
  if (!stateFile) throw new Error('stop needs --state-file');
  const { pid } = JSON.parse(readFileSync(stateFile, 'utf8'));
  process.kill(pid, 'SIGTERM');
  const deadline = Date.now() + 20000;
  while (Date.now() < deadline) {
    try {
      process.kill(pid, 0);
    } catch {
      process.exit(0);
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  console.error(`test bed ${pid} did not stop within 20 s`);
  process.exit(1);
} else if (positionals.length) {
  console.error(`unknown command ${positionals[0]}`);
  process.exit(2);
}

const port = (name) => (values[name] === undefined ? undefined : Number(values[name]));
let stopping = null;
let testbed;
let colleagues;

async function stop(code) {
  stopping ??= (async () => {
    await colleagues?.stop();
    await testbed?.stop();
    if (stateFile) rmSync(stateFile, { force: true });
  })();
  await stopping;
  process.exit(code);
}
process.on('SIGINT', () => stop(0));
process.on('SIGTERM', () => stop(0));

try {
  testbed = await startTestbed({
    keepRunDir: values['keep-run-dir'],
    sipPort: port('sip-port'),
    wsPort: port('ws-port'),
    turnPort: port('turn-port'),
    turn: !values['no-turn'],
    sessionFile: values['session-file'],
    // With colleagues (the demo), a number without calls is sent a dialog-info document without dialogs, as an
    // office PBX does, so idle colleagues show as free rather than unknown.
    ...(values.colleagues && { presence: { idleDocuments: true } }),
  });
  if (values.colleagues) {
    const { startColleagues } = await import('./colleagues.mjs');
    colleagues = await startColleagues(testbed);
  }
} catch (error) {
  console.error(`test bed failed to start: ${error.message}`);
  await stop(1);
}

const [you] = testbed.users.staff;
const state = {
  pid: process.pid,
  runDir: testbed.runDir,
  pbxHost: testbed.pbxHost,
  ca: testbed.ca.path,
  urls: testbed.urls,
  signIn: { login: you.login, password: you.password, name: you.name, number: you.softphone },
  ...(colleagues && { colleagues: colleagues.describe() }),
};
if (stateFile) writeFileSync(stateFile, JSON.stringify(state, null, 2) + '\n');
console.log(`test bed ready (run directory ${testbed.runDir})`);
for (const [name, url] of Object.entries(testbed.urls)) if (url) console.log(`  ${name.padEnd(10)} ${url}`);
console.log(`  CA         ${testbed.ca.path}`);
if (colleagues) {
  console.log(`sign in as "${you.login}", password "${you.password}" (${you.name}, number ${you.softphone})`);
  for (const line of colleagues.describe()) console.log(`  ${line}`);
}
