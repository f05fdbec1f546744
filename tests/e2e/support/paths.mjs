// Where the end-to-end tests find the built program, its test helpers, and where they leave artifacts.
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
export const shellBinary = path.join(repoRoot, 'build/shell/vestralun-softphone');
// Helper programs built with the shell's tests (a silent TCP listener, a never-answering MPRIS player).
export const shellHelpers = path.join(repoRoot, 'build/shell/src/platform/tests');
// The suite's runner (scripts/e2e.sh) gives each file a folder of its own; a file run by hand writes to test-artifacts/.
export const artifactsDir = process.env.VESTRALUN_E2E_ARTIFACTS ?? path.join(repoRoot, 'test-artifacts');
export const screenshotsDir = path.join(artifactsDir, 'screenshots');
