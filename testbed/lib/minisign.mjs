// Update signing with Debian's minisign: a key pair made at run time, signatures as the update manifest carries
// them (the base64 text of the whole signature file).
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

/**
 * Makes a key pair without a password in `dir`. Returns `{ publicKey, sign(bytes, trustedComment, { legacy }) }`;
 * `publicKey` is the base64 text of the public-key file (what the build settings hold).
 */
export function makeSigningKey(dir) {
  mkdirSync(dir, { recursive: true });
  const pub = join(dir, 'key.pub');
  const sec = join(dir, 'key.sec');
  execFileSync('minisign', ['-G', '-f', '-W', '-p', pub, '-s', sec], { stdio: 'pipe' });
  let count = 0;
  return {
    publicKey: readFileSync(pub).toString('base64'),
    sign(bytes, trustedComment, { legacy = false } = {}) {
      const file = join(dir, `signed-${++count}`);
      writeFileSync(file, bytes);
      const args = ['-S', '-s', sec, '-m', file, '-x', `${file}.minisig`, '-t', trustedComment];
      if (legacy) args.push('-l');
      execFileSync('minisign', args, { stdio: 'pipe' });
      return readFileSync(`${file}.minisig`).toString('base64');
    },
  };
}
