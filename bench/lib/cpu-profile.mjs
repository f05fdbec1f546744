// Where a page's time goes: the self time per function of a DevTools CPU profile.
import { round } from './figures.mjs';

/** The functions with the most self time in a CPU profile, with their share of the sampled time. */
export function printProfile(what, { nodes, samples, timeDeltas }) {
  const byId = new Map(nodes.map((node) => [node.id, node]));
  const self = new Map();
  samples.forEach((id, i) => {
    const { functionName, url, lineNumber } = byId.get(id).callFrame;
    const where = `${functionName || '(anonymous)'} ${url.split('/').pop()}:${lineNumber + 1}`;
    self.set(where, (self.get(where) ?? 0) + (timeDeltas[i] ?? 0));
  });
  const total = [...self.values()].reduce((a, b) => a + b, 0);
  const top = [...self.entries()].sort((a, b) => b[1] - a[1]).slice(0, 15);
  console.log(`CPU profile of ${what} (${round(total / 1000)} ms sampled):`);
  for (const [where, us] of top) console.log(`  ${round((100 * us) / total)} %  ${round(us / 1000)} ms  ${where}`);
}
