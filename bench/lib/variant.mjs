// A variant of the program to measure, from the command line: extra engine switches and environment, to see what one
// changes before it is built in (e.g. --engine-flag=--renderer-process-limit=1 --env=QT_QUICK_BACKEND=software), or
// another build of the program (--binary=/tmp/before/vestralun-softphone) to compare two builds in one run.
import { testEngineFlags } from '../../tests/e2e/support/shell.mjs';

/** The options of parseArgs that name a variant. */
export const variantOptions = {
  'engine-flag': { type: 'string', multiple: true, default: [] },
  env: { type: 'string', multiple: true, default: [] },
  binary: { type: 'string' },
};

/** The engine switches and environment of the variant the parsed options name, for startSignedInShell. */
export function variantOf(options) {
  const pairs = options.env.map((pair) => [pair.slice(0, pair.indexOf('=')), pair.slice(pair.indexOf('=') + 1)]);
  return { engineFlags: [...testEngineFlags, ...options['engine-flag']], env: Object.fromEntries(pairs), binary: options.binary };
}
