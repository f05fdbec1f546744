// What the updater's end-to-end tests share: the built release package and its version.
import { readdir, readFile } from 'node:fs/promises';
import path from 'node:path';
import { repoRoot } from './paths.mjs';

export const packageDir = path.join(repoRoot, 'build/package');

/** The release package the build made: `{ file, version }`. */
export async function releasePackage() {
  const { version } = JSON.parse(await readFile(path.join(repoRoot, 'package.json'), 'utf8'));
  const name = `vestralun-softphone-${version}-linux-x86_64.sh`;
  const found = await readdir(packageDir).catch(() => []);
  if (!found.includes(name)) throw new Error(`the build made no ${name} in ${packageDir}`);
  return { file: path.join(packageDir, name), version };
}
