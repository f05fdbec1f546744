// Memory of the real program while its updater downloads a large package from a loopback HTTPS update server:
// anonymous resident memory (heap, not the page cache of the package file) of the program's main process, where
// the download runs, before the download, at its peak (sampled every 50 ms) and after the package is released.
// Three cases: a 600 MiB stream that announces no length (refused at the 512 MiB limit), and a 200 MiB package
// accepted with a prehashed and with a legacy signature.
//
//   unshare --net -- bash -c 'ip link set lo up; node bench/update-download.mjs [--runs N]'
//
// The program is the update fixture (built from the same sources; version, endpoint, key and test CA from its
// environment). Every wait is bounded.
import { readFileSync } from 'node:fs';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { parseArgs } from 'node:util';
import { setTimeout as sleep } from 'node:timers/promises';
import { makeSigningKey } from '../testbed/lib/minisign.mjs';
import { startUpdateServer } from '../testbed/lib/updates.mjs';
import { repoRoot } from '../tests/e2e/support/paths.mjs';
import { shellCall, waitForShellChannel } from '../tests/e2e/support/shell-bridge.mjs';
import { startShellSession } from '../tests/e2e/support/shell-session.mjs';
import { printFigure } from './lib/figures.mjs';

const { values: options } = parseArgs({ options: { runs: { type: 'string', default: '3' } } });
const runs = Number(options.runs);
const MiB = 1024 * 1024;
const fixtureBinary = path.join(repoRoot, 'build/shell/src/updater/tests/vestralun-softphone-update-fixture');

/** Anonymous resident memory of `pid` in MiB. */
const anonymousMiB = (/** @type {number} */ pid) =>
  Number(/^RssAnon:\s+(\d+) kB/m.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))?.[1] ?? NaN) / 1024;

const work = await mkdtemp(path.join(tmpdir(), 'vestralun-update-bench-'));
const server = await startUpdateServer({ dir: path.join(work, 'server') });
const key = makeSigningKey(path.join(work, 'key'));
const accepted = path.join(work, 'package.sh');
const acceptedBytes = Buffer.alloc(200 * MiB, 0x23);
acceptedBytes.write('#!/bin/sh\n');
await writeFile(accepted, acceptedBytes);
const signatures = {
  prehashed: key.sign(acceptedBytes, 'version:0.2.0'),
  legacy: key.sign(acceptedBytes, 'version:0.2.0', { legacy: true }),
};

const session = await startShellSession({
  binary: fixtureBinary,
  env: {
    SOFTPHONE_TEST_VERSION: '0.1.10',
    SOFTPHONE_TEST_UPDATE_ENDPOINT: server.url('/latest.json'),
    SOFTPHONE_TEST_UPDATE_PUBLIC_KEY: key.publicKey,
    SOFTPHONE_TEST_UPDATE_CA: server.ca.path,
    SOFTPHONE_TEST_UPDATE_STALL_MS: '30000',
  },
});

/** One download of the package `answer` signed by `signature`: anonymous memory before, at the peak and after. */
async function measure(/** @type {object} */ answer, /** @type {string} */ signature) {
  const pid = session.shell.process.child.pid;
  server.clear();
  server.route('/latest.json', {
    type: 'application/json',
    body: JSON.stringify({ version: '0.2.0', platforms: { 'linux-x86_64': { url: server.url('/package.sh'), signature } } }),
  });
  server.route('/package.sh', answer);
  const checked = await shellCall(session.page, 'updater.check');
  if (!checked.ok || !checked.result) throw new Error(`no update offered: ${checked.error}`);
  const { rid } = checked.result;
  await sleep(500);
  const before = anonymousMiB(pid);
  let peak = before;
  const sampler = setInterval(() => (peak = Math.max(peak, anonymousMiB(pid))), 50);
  const fetched = await shellCall(session.page, 'updater.download', { rid });
  clearInterval(sampler);
  peak = Math.max(peak, anonymousMiB(pid));
  await shellCall(session.page, 'resources.close', { rid });
  await sleep(1000);
  return { before, peak, after: anonymousMiB(pid), outcome: fetched.ok ? 'accepted' : fetched.error };
}

const cases = [
  { name: '600 MiB stream, refused at the limit', answer: { generate: 600 * MiB }, signature: signatures.prehashed },
  { name: '200 MiB package, prehashed signature', answer: { file: accepted }, signature: signatures.prehashed },
  { name: '200 MiB package, legacy signature', answer: { file: accepted }, signature: signatures.legacy },
];
try {
  await waitForShellChannel(session.page);
  console.log(`update download, main process anonymous memory (RssAnon), ${runs} runs each`);
  for (const { name, answer, signature } of cases) {
    const figures = { before: [], peak: [], growth: [], after: [] };
    let outcome = '';
    for (let run = 0; run < runs; run++) {
      const measured = await measure(answer, signature);
      figures.before.push(measured.before);
      figures.peak.push(measured.peak);
      figures.growth.push(measured.peak - measured.before);
      figures.after.push(measured.after - measured.before);
      outcome = measured.outcome;
    }
    console.log(`${name}: ${outcome}`);
    printFigure('  before the download', figures.before, 'MiB');
    printFigure('  peak during it', figures.peak, 'MiB');
    printFigure('  peak above before', figures.growth, 'MiB', { max: 32 });
    printFigure('  after release, above before', figures.after, 'MiB', { max: 8 });
  }
} finally {
  await session.stop();
  await server.stop();
  await rm(work, { recursive: true, force: true });
}
