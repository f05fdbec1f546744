// Idle cost of the real program, signed in and registered with 50 watched colleagues and two waiting callers in
// its queues (queue polling on), its window shown: the physical pages of the whole process tree, web engine helpers
// included, each counted once (split per process, per kind of mapping, and each window's V8 heap), proportional
// set size (PSS), and CPU over 60 s, over several launches.
//
//   unshare --net -- bash -c 'ip link set lo up; node bench/idle.mjs [--runs N] [--seconds S] [--engine-flag=S] [--env=K=V]'
//
// PSS shares each library page among every process on the machine that maps it: on a machine where other programs
// use the same Qt and web-engine libraries it reads lower than on a user's desk, so USS and RSS are printed as
// its bounds. Every wait is bounded.
import { parseArgs } from 'node:util';
import { setTimeout as sleep } from 'node:timers/promises';
import { loadUsers, withGeneratedStaff } from '../testbed/lib/users.mjs';
import { registeredInView, startSignedInShell } from '../tests/e2e/support/signed-in-shell.mjs';
import { printFigure, round } from './lib/figures.mjs';
import { physicalPages } from './lib/physical-pages.mjs';
import { treeCpuSeconds, treeMemory } from './lib/process-tree.mjs';
import { variantOf, variantOptions } from './lib/variant.mjs';
import { CdpSession, listTargets } from '../tests/e2e/support/cdp.mjs';

const { values: options } = parseArgs({
  options: {
    runs: { type: 'string', default: '3' },
    seconds: { type: 'string', default: '60' },
    ...variantOptions,
  },
});
const runs = Number(options.runs);
const seconds = Number(options.seconds);
const colleagues = 50;
const firstUpdateCheckMs = 60000;

/** Each page (window) of the program with its V8 heap in MiB, from the DevTools protocol. */
async function pageHeaps(port) {
  const heaps = [];
  for (const target of (await listTargets(port)).filter((t) => t.type === 'page')) {
    const page = await CdpSession.connect(target.webSocketDebuggerUrl);
    try {
      const { usedSize, totalSize } = await page.send('Runtime.getHeapUsage');
      heaps.push({ url: target.url, used: usedSize / 2 ** 20, total: totalSize / 2 ** 20 });
    } finally {
      page.close();
    }
  }
  return heaps;
}

/** Where the physical pages are: per process, per kind of mapping, shared; and each window's V8 heap. */
function printSplit(physical, heaps) {
  console.log(`  physical pages, each counted once: ${round(physical.total)} MiB (${round(physical.shared)} MiB mapped by more than one process)`);
  for (const p of physical.byProcess) console.log(`    ${p.name} (pid ${p.pid}): ${round(p.all)} MiB, ${round(p.own)} MiB its own`);
  for (const [kind, mib] of Object.entries(physical.byKind)) console.log(`    ${kind}: ${round(mib)} MiB`);
  const files = physical.byFile.filter((f) => f.mib >= 1);
  console.log(`    mapped files and anonymous memory of 1 MiB or more (${files.length}):`);
  for (const f of files) console.log(`      ${round(f.mib)} MiB ${f.path}`);
  for (const h of heaps) console.log(`    window ${h.url}: V8 heap ${round(h.used)} of ${round(h.total)} MiB`);
}

const staff = loadUsers();
const bed = await startSignedInShell({
  testbedOptions: { users: withGeneratedStaff(staff, colleagues - staff.staff.length) },
  ...variantOf(options),
});
bed.testbed.queues.add({ queue: 'thjonusta', name: 'Jón Jónsson', number: '5551234', waitedSeconds: 30 });
bed.testbed.queues.add({ queue: 2, name: 'Gróa', number: '5554321', waitedSeconds: 90 });

const figures = { physical: [], pss: [], uss: [], rss: [], cpu: [], processes: [], queuePolls: [] };
try {
  for (let i = 0; i < runs; i++) {
    const { shell, startedAt } = await bed.launch();
    const page = await shell.openPage();
    try {
      await page.waitFor(registeredInView, 30000);
      // Every colleague's line state known: the subscription wave is over.
      await page.waitFor(`document.querySelectorAll('.rail .presence-registered').length > 0`, 10000);
      // Past the settling of the views and the first update check, 60 s after start: idle as a user's day is.
      await sleep(Math.max(10000, startedAt + firstUpdateCheckMs + 15000 - Date.now()));
      const root = shell.process.child.pid;
      bed.testbed.control.clearRequests();
      const cpuBefore = treeCpuSeconds(root);
      await sleep(seconds * 1000);
      const cpu = (100 * (treeCpuSeconds(root) - cpuBefore)) / seconds;
      const memory = treeMemory(root);
      figures.pss.push(memory.pss);
      figures.uss.push(memory.uss);
      figures.rss.push(memory.rss);
      figures.cpu.push(cpu);
      figures.processes.push(memory.processes.length);
      figures.queuePolls.push(bed.testbed.control.requests('queues').length);
      const physical = physicalPages(memory.processes);
      if (physical) {
        figures.physical.push(physical.total);
        printSplit(physical, await pageHeaps(shell.port));
      }
      const byKind = memory.processes.map((p) => `${p.name} ${round(p.pss)}/${round(p.uss)}`).join(', ');
      console.log(
        `run ${i + 1}: PSS ${round(memory.pss)} MiB, USS ${round(memory.uss)} MiB (PSS/USS: ${byKind}); ` +
          `CPU ${round(cpu, 2)} % of one core`,
      );
    } finally {
      page.close();
      await bed.stopShell();
    }
  }
} finally {
  await bed.stop();
}

console.log(`\nIdle, registered, ${colleagues} colleagues watched, queue polling on, window shown (${seconds} s per run)`);
printFigure('physical pages of the tree, each counted once', figures.physical, 'MiB', { max: 250 });
printFigure('PSS of the whole process tree', figures.pss, 'MiB', { max: 200 });
printFigure('  USS (its own pages only: lower bound)', figures.uss, 'MiB');
printFigure('  RSS (shared pages counted whole: upper bound)', figures.rss, 'MiB');
printFigure('CPU, whole process tree', figures.cpu, '% of one core', { max: 0.3 }, 2);
printFigure('processes in the tree', figures.processes, '', undefined, 0);
printFigure(`queue requests in ${seconds} s`, figures.queuePolls, '', undefined, 0);
