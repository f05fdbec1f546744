// Physical memory of a process tree with every page counted once, however many of its processes map it: the page
// frames behind each resident mapping, read from /proc/<pid>/pagemap (frame numbers need root, which the benchmarks
// have inside their namespace). Split by process, by what the pages hold (Qt's and the web engine's libraries,
// other libraries, the rest) and by which processes share them.
import { closeSync, openSync, readFileSync, readSync } from 'node:fs';

const pageBytes = 4096;
const presentBit = 1n << 63n;
const frameMask = (1n << 55n) - 1n;

/** The resident mappings of a process: start and end address and the file mapped (or ''). */
function residentMappings(pid) {
  const mappings = [];
  let current;
  for (const line of readFileSync(`/proc/${pid}/smaps`, 'utf8').split('\n')) {
    const head = /^([0-9a-f]+)-([0-9a-f]+) \S+ \S+ \S+ \d+\s*(.*)$/.exec(line);
    if (head) {
      current = { start: BigInt(`0x${head[1]}`), end: BigInt(`0x${head[2]}`), path: head[3], rss: 0 };
      mappings.push(current);
    } else if (current && line.startsWith('Rss:')) current.rss = Number(/(\d+)/.exec(line)[1]);
  }
  return mappings.filter((m) => m.rss > 0);
}

/** The page frames a process has resident, each with the file it maps. */
function framesOf(pid) {
  const frames = new Map();
  const fd = openSync(`/proc/${pid}/pagemap`, 'r');
  try {
    for (const { start, end, path } of residentMappings(pid)) {
      const pages = Number((end - start) / BigInt(pageBytes));
      const buffer = Buffer.alloc(pages * 8);
      readSync(fd, buffer, 0, buffer.length, Number((start / BigInt(pageBytes)) * 8n));
      for (let i = 0; i < pages; i++) {
        const entry = buffer.readBigUInt64LE(i * 8);
        if (entry & presentBit) frames.set(entry & frameMask, path);
      }
    }
  } finally {
    closeSync(fd);
  }
  return frames;
}

/** What a mapped file is, for the split: Qt's own libraries, the web engine, other libraries, or the rest. */
function kindOf(path) {
  if (/libQt6WebEngineCore/.test(path)) return 'web engine library';
  if (/libQt6/.test(path)) return "Qt's other libraries";
  if (/\.so(\.|$)/.test(path)) return 'other libraries';
  if (path === '' || path.startsWith('[')) return 'anonymous (heaps, V8, GPU buffers)';
  return 'other files';
}

/**
 * The tree's physical pages in MiB, each counted once: in all; per process (`name` from `processes`, each with the
 * pages only it holds and all it holds); per kind of mapping; per mapped file, largest first; and the pages held by
 * more than one process.
 * Returns undefined where the frame numbers cannot be read (not root).
 */
export function physicalPages(processes) {
  const owners = new Map();
  const kinds = new Map();
  const files = new Map();
  const perProcess = [];
  try {
    for (const { pid, name } of processes) {
      const frames = framesOf(pid);
      if (frames.size > 0 && [...frames.keys()].every((frame) => frame === 0n)) return undefined;
      perProcess.push({ pid, name, frames });
      for (const [frame, path] of frames) {
        owners.set(frame, (owners.get(frame) ?? 0) + 1);
        kinds.set(frame, kindOf(path));
        files.set(frame, path);
      }
    }
  } catch {
    return undefined;
  }
  const mib = (pages) => (pages * pageBytes) / 2 ** 20;
  const byKind = {};
  for (const kind of kinds.values()) byKind[kind] = (byKind[kind] ?? 0) + 1;
  const byFile = new Map();
  for (const path of files.values()) byFile.set(path, (byFile.get(path) ?? 0) + 1);
  return {
    total: mib(owners.size),
    shared: mib([...owners.values()].filter((n) => n > 1).length),
    byKind: Object.fromEntries(Object.entries(byKind).map(([kind, pages]) => [kind, mib(pages)])),
    byFile: [...byFile].map(([path, pages]) => ({ path: path || '(anonymous)', mib: mib(pages) })).sort((a, b) => b.mib - a.mib),
    byProcess: perProcess.map(({ pid, name, frames }) => ({
      pid,
      name,
      all: mib(frames.size),
      own: mib([...frames.keys()].filter((frame) => owners.get(frame) === 1).length),
    })),
  };
}
