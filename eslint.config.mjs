// Architecture rules for the interface: only the phone engine talks to the SIP library, only the views render,
// and all logging goes through the phone's logger.
import tseslint from 'typescript-eslint';

export default tseslint.config(
  { ignores: ['**/*.test.ts', '**/*.bench.ts', '**/fake-*.ts'] },
  {
    files: ['interface/**/*.{ts,tsx}'],
    languageOptions: { parser: tseslint.parser },
    plugins: { '@typescript-eslint': tseslint.plugin },
    rules: {
      'no-console': 'error',
      'no-restricted-imports': [
        'error',
        {
          paths: [{ name: 'sip.js', message: 'Only interface/phone/ talks to the SIP library.' }],
          patterns: [{ group: ['preact', 'preact/*'], message: 'Only interface/views/ renders.' }],
        },
      ],
    },
  },
  {
    files: ['interface/phone/**/*.ts'],
    rules: {
      'no-restricted-imports': [
        'error',
        { patterns: [{ group: ['preact', 'preact/*'], message: 'Only interface/views/ renders.' }] },
      ],
    },
  },
  {
    files: ['interface/views/**/*.{ts,tsx}', 'interface/main.tsx'],
    rules: {
      'no-restricted-imports': [
        'error',
        { paths: [{ name: 'sip.js', message: 'Only interface/phone/ talks to the SIP library.' }] },
      ],
    },
  },
);
