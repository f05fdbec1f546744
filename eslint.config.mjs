// Architecture rules for the interface. Imports run one way: views → engines (phone, provisioning, audio, queues,
// history, updater) → the bridge wrapper; provisioning may use the phone, never the other way round. Inside the phone
// they run engine → presence, sip → media → shared, and only phone/sip/ talks to the SIP library. Test doubles
// (phone/fakes/, fake-*.ts) serve tests only. Only the views render, and all logging goes through
// `interface/log.ts`. The end-to-end tests and the test bed get the basic checks.
import js from '@eslint/js';
import tseslint from 'typescript-eslint';

const sipLibraries = ['sip.js', 'jssip', 'jssip/*'];
const rendering = ['preact', 'preact/*'];
const engines = ['phone', 'provisioning', 'audio', 'queues', 'history', 'updater'];
const anywhere = (folder) => [`../${folder}`, `../${folder}/*`, `../../${folder}`, `../../${folder}/*`];
/** The phone's folders below the engine, each with the ones its files may import; the engine (phone/*.ts) takes all. */
const phoneLayers = { sip: ['shared', 'media'], presence: ['shared'], media: ['shared'], shared: [] };

/**
 * The `no-restricted-imports` rule for one layer (flat config replaces, not merges, a rule's options). `phoneLayer`
 * names the phone folder whose files are checked: they import from their own folder, the folders it may use, or
 * outside the phone, never from the engine above them or a folder beside them.
 */
function restricted({ sip = true, render = true, fakes = true, folders = [], phoneLayer, phoneDoor = true }) {
  const patterns = [];
  if (phoneDoor) {
    const door = ['./phone/*', '../phone/*', '../../phone/*'];
    patterns.push({ group: door, message: 'Outside the phone, use phone/index.ts.' });
  }
  if (sip) patterns.push({ group: sipLibraries, message: 'Only interface/phone/sip/ talks to the SIP library.' });
  if (render) patterns.push({ group: rendering, message: 'Only interface/views/ renders.' });
  if (fakes) patterns.push({ regex: '(^|/)(fakes(/|$)|fake-[^/]*$)', message: 'Test doubles serve tests only.' });
  if (folders.length) {
    patterns.push({ group: folders.flatMap(anywhere), message: 'Imports run views → engines → bridge.' });
  }
  if (phoneLayer) {
    const below = phoneLayers[phoneLayer].map((folder) => `${folder}/`).join('|');
    patterns.push({
      regex: `^\\.\\./(?!${below ? `${below}|` : ''}\\.\\./)`,
      message: 'Inside interface/phone/ imports run engine → presence, sip → media → shared, never back up.',
    });
  }
  return { 'no-restricted-imports': ['error', { patterns }] };
}

const phoneFolders = [...engines.filter((name) => name !== 'phone'), 'views'];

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
  { files: ['interface/phone/**/*.ts'], rules: restricted({ folders: phoneFolders, phoneDoor: false }) },
  ...Object.keys(phoneLayers).map((layer) => ({
    files: [`interface/phone/${layer}/*.ts`],
    rules: restricted({ sip: layer !== 'sip', folders: phoneFolders, phoneLayer: layer, phoneDoor: false }),
  })),
  {
    files: ['interface/phone/fakes/*.ts'],
    rules: restricted({ fakes: false, folders: phoneFolders, phoneDoor: false }),
  },
  {
    files: ['interface/{audio,queues,history,updater,provisioning}/**/*.ts'],
    rules: restricted({ folders: ['views'] }),
  },
  { files: ['interface/views/**/*.{ts,tsx}', 'interface/main.tsx'], rules: restricted({ render: false }) },
);
