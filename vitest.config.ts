import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vitest/config';
import { buildDefines, readBuildSettings } from './interface/build-settings.mjs';

// Interface unit tests only: the end-to-end specs (*.test.mjs under tests/ and testbed/) run under node --test.
export default defineConfig({
  define: buildDefines(readBuildSettings(fileURLToPath(new URL('./build-settings.json', import.meta.url)))),
  esbuild: { jsx: 'automatic', jsxImportSource: 'preact' },
  test: {
    include: ['interface/**/*.test.{ts,tsx}'],
    environment: 'happy-dom',
    restoreMocks: true,
    unstubGlobals: true,
    // Only a guard against a test that hangs: a first import that transforms a module tree took over the default
    // 5 s on a machine loaded with other work, and no test here asserts on its own duration.
    testTimeout: 30_000,
  },
});
