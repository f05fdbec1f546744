// Where a page's time goes: the self time per function of a DevTools CPU profile, and per source module of a bundle.
import { round } from './figures.mjs';

/**
 * The source module of each line of a bundle that esbuild made without minifying, from the `// path` line it writes
 * before each module; undefined where the script cannot be fetched (not served over http).
 */
async function modulesOfLines(url) {
  if (!/^https?:/.test(url)) return undefined;
  const text = await fetch(url)
    .then((response) => response.text())
    .catch(() => undefined);
  if (text === undefined) return undefined;
  let current = '(bundle)';
  return text.split('\n').map((line) => {
    const marker = /^\/\/ (\S+\.[cm]?[jt]sx?)$/.exec(line);
    if (marker) current = marker[1].replace(/^.*node_modules\//, '');
    return current;
  });
}

function printShares(heading, self, count) {
  const total = [...self.values()].reduce((a, b) => a + b, 0);
  console.log(heading);
  for (const [where, us] of [...self.entries()].sort((a, b) => b[1] - a[1]).slice(0, count)) {
    console.log(`  ${round((100 * us) / total)} %  ${round(us / 1000)} ms  ${where}`);
  }
}

/**
 * Prints the functions with the most self time in a CPU profile, with their share of the sampled time, and the
 * share of each source module of the page's bundle (where the bundle can be fetched again).
 */
export async function printProfile(what, { nodes, samples, timeDeltas }) {
  const byId = new Map(nodes.map((node) => [node.id, node]));
  const modules = new Map();
  for (const { callFrame } of nodes) {
    if (callFrame.url && !modules.has(callFrame.url)) modules.set(callFrame.url, await modulesOfLines(callFrame.url));
  }
  const self = new Map();
  const selfByModule = new Map();
  samples.forEach((id, i) => {
    const { functionName, url, lineNumber } = byId.get(id).callFrame;
    const where = `${functionName || '(anonymous)'} ${url.split('/').pop()}:${lineNumber + 1}`;
    const us = timeDeltas[i] ?? 0;
    self.set(where, (self.get(where) ?? 0) + us);
    const module = url ? (modules.get(url)?.[lineNumber] ?? url.split('/').pop()) : functionName;
    selfByModule.set(module, (selfByModule.get(module) ?? 0) + us);
  });
  const total = [...self.values()].reduce((a, b) => a + b, 0);
  printShares(`CPU profile of ${what} (${round(total / 1000)} ms sampled):`, self, 15);
  printShares('  per source module:', selfByModule, 20);
}
