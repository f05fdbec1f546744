// Memory and CPU of a process and everything it started (the web engine's helper processes included), from /proc.
import { readFileSync, readdirSync } from 'node:fs';

const clockTicks = 100; // USER_HZ on Linux

function stat(pid) {
  const text = readFileSync(`/proc/${pid}/stat`, 'utf8');
  // The command name may hold spaces and parentheses: the fields start after its last ')'.
  const fields = text.slice(text.lastIndexOf(')') + 2).split(' ');
  return { ppid: Number(fields[1]), pgrp: Number(fields[2]), cpuTicks: Number(fields[11]) + Number(fields[12]) };
}

/** The pids of `root` and all its descendants that are alive now. */
export function treePids(root) {
  const parents = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      parents.set(Number(name), stat(name).ppid);
    } catch {
      // ended meanwhile
    }
  }
  const tree = new Set([root]);
  for (let grew = true; grew; ) {
    grew = false;
    for (const [pid, ppid] of parents) {
      if (!tree.has(pid) && tree.has(ppid)) {
        tree.add(pid);
        grew = true;
      }
    }
  }
  return [...tree].filter((pid) => parents.has(pid));
}

/** Proportional set size of the whole tree in MiB, with the per-process figures. */
export function treePss(root) {
  const processes = treePids(root).map((pid) => {
    let pss = 0;
    let name = '?';
    try {
      pss = Number(/^Pss:\s+(\d+) kB/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'))?.[1] ?? 0);
      // Children forked by the zygote keep its command line: they are named after the zygote's own child.
      const type = readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0').find((a) => a.startsWith('--type='));
      name = pid === root ? 'main' : (type?.slice(7) ?? 'helper');
    } catch {
      // ended meanwhile
    }
    return { pid, name, mib: pss / 1024 };
  });
  return { mib: processes.reduce((sum, p) => sum + p.mib, 0), processes };
}

/** CPU seconds used so far by the tree's live processes. */
export function treeCpuSeconds(root) {
  let ticks = 0;
  for (const pid of treePids(root)) {
    try {
      ticks += stat(pid).cpuTicks;
    } catch {
      // ended meanwhile
    }
  }
  return ticks / clockTicks;
}
