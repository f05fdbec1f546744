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

/**
 * Memory of the whole tree in MiB: proportional set size (shared pages divided among every process on the machine
 * that maps them, so it drops while other programs use the same libraries), unique set size (pages of the tree's
 * own) and resident set size (shared pages counted whole in each process); with the per-process figures.
 */
export function treeMemory(root) {
  const processes = treePids(root).map((pid) => {
    const kb = { Rss: 0, Pss: 0, Private_Clean: 0, Private_Dirty: 0 };
    let name = '?';
    try {
      const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
      for (const key of Object.keys(kb)) kb[key] = Number(new RegExp(`^${key}:\\s+(\\d+) kB`, 'm').exec(rollup)?.[1] ?? 0);
      const type = readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0').find((a) => a.startsWith('--type='));
      name = pid === root ? 'main' : (type?.slice(7) ?? 'helper');
    } catch {
      // ended meanwhile
    }
    return { pid, name, pss: kb.Pss / 1024, uss: (kb.Private_Clean + kb.Private_Dirty) / 1024, rss: kb.Rss / 1024 };
  });
  const sum = (key) => processes.reduce((total, p) => total + p[key], 0);
  return { pss: sum('pss'), uss: sum('uss'), rss: sum('rss'), processes };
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

/** CPU seconds used so far by one process (its own threads only); 0 once it has ended. */
export function processCpuSeconds(pid) {
  try {
    return stat(pid).cpuTicks / clockTicks;
  } catch {
    return 0;
  }
}
