// Mutation testing of the interface, one folder at a time (scripts/mutate.sh <folder>): StrykerJS makes small faults
// in the folder's code, one at a time, and runs the unit tests that cover each; a fault that every test passes (a
// survivor) shows a behaviour no test holds. Not part of the test command: it takes long and has no score to reach.
const folder = process.env.MUTATE_FOLDER ?? 'interface';
// A folder's code without its tests, or one file of a large folder.
const mutate = /\.tsx?$/.test(folder)
  ? [folder]
  : [`${folder}/**/*.ts`, `${folder}/**/*.tsx`, `!${folder}/**/*.test.ts`, `!${folder}/**/*.test.tsx`];

/** @type {import('@stryker-mutator/api/core').PartialStrykerOptions} */
export default {
  testRunner: 'vitest',
  vitest: { configFile: 'vitest.config.ts' },
  // Only faults that type-check are worth a test run.
  checkers: ['typescript'],
  tsconfigFile: 'interface/tsconfig.json',
  mutate,
  coverageAnalysis: 'perTest',
  // The machine is shared: a few test runs at once.
  concurrency: 3,
  timeoutMS: 10000,
  // The sandbox needs the interface and what its tests read, not the shell, the build or the other tests.
  ignorePatterns: ['/build', '/shell', '/tests', '/testbed', '/bench', '/test-artifacts'],
  tempDirName: 'build/stryker-tmp',
  cleanTempDir: 'always',
  reporters: ['clear-text', 'progress', 'html', 'json'],
  htmlReporter: { fileName: `test-artifacts/mutation/${folder.replaceAll('/', '-')}.html` },
  jsonReporter: { fileName: `test-artifacts/mutation/${folder.replaceAll('/', '-')}.json` },
  clearTextReporter: { allowColor: false, logTests: false, maxTestsToLog: 0 },
};
