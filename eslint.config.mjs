// Architecture rules for the interface. Imports run one way: views → engines (phone, provisioning, audio, queues,
// history, updater) → the bridge wrapper; provisioning may use the phone, never the other way round. Only the phone
// engine talks to the SIP library, only the views render, and all logging goes through `interface/log.ts`. The
// end-to-end tests and the test bed get the basic checks.
import js from '@eslint/js';
import tseslint from 'typescript-eslint';

const sipLibraries = ['sip.js', 'jssip', 'jssip/*'];
const rendering = ['preact', 'preact/*'];
const engines = ['phone', 'provisioning', 'audio', 'queues', 'history', 'updater'];
const anywhere = (folder) => [`../${folder}`, `../${folder}/*`, `../../${folder}`, `../../${folder}/*`];

/** The `no-restricted-imports` rule for one layer (flat config replaces, not merges, a rule's options). */
function restricted({ sip = true, render = true, folders = [] }) {
  const patterns = [];
  if (sip) patterns.push({ group: sipLibraries, message: 'Only interface/phone/ talks to the SIP library.' });
  if (render) patterns.push({ group: rendering, message: 'Only interface/views/ renders.' });
  if (folders.length) {
    patterns.push({ group: folders.flatMap(anywhere), message: 'Imports run views → engines → bridge.' });
  }
  return { 'no-restricted-imports': ['error', { patterns }] };
}

export default tseslint.config(
  { ignores: ['**/*.test.ts', '**/*.test.tsx', '**/*.bench.ts', '**/fake-*.ts'] },
  {
    files: ['tests/e2e/**/*.mjs', 'testbed/**/*.mjs'],
    ...js.configs.recommended,
    // Node and the pages the tests drive; tsc checks names, so undefined globals are not this linter's job.
    rules: { ...js.configs.recommended.rules, 'no-undef': 'off' },
  },
  {
    files: ['interface/**/*.{ts,tsx}'],
    languageOptions: { parser: tseslint.parser },
    plugins: { '@typescript-eslint': tseslint.plugin },
    rules: { 'no-console': 'error', ...restricted({ folders: ['views'] }) },
  },
  { files: ['interface/bridge/**/*.ts'], rules: restricted({ folders: [...engines, 'views'] }) },
  {
    files: ['interface/phone/**/*.ts'],
    rules: restricted({ sip: false, folders: [...engines.filter((name) => name !== 'phone'), 'views'] }),
  },
  {
    files: ['interface/{audio,queues,history,updater,provisioning}/**/*.ts'],
    rules: restricted({ folders: ['views'] }),
  },
  { files: ['interface/views/**/*.{ts,tsx}', 'interface/main.tsx'], rules: restricted({ render: false }) },
);
