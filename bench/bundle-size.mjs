// Bytes of the built interface, raw, gzip (level 9) and brotli (quality 11), split into script, style, fonts,
// images and the page, with the target for script + style. Builds the interface into a temporary folder with the
// project's own build script; the figures are exact, so one run is enough.
//
//   node bench/bundle-size.mjs
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { extname, join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import { brotliCompressSync, constants, gzipSync } from 'node:zlib';
import { round } from './lib/figures.mjs';

const root = fileURLToPath(new URL('..', import.meta.url));
const kinds = { '.js': 'script', '.css': 'style', '.woff': 'fonts', '.woff2': 'fonts', '.svg': 'images', '.png': 'images', '.html': 'page' };

function* files(dir) {
  for (const name of readdirSync(dir)) {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) yield* files(path);
    else yield path;
  }
}

const out = mkdtempSync(join(tmpdir(), 'bench-bundle-'));
try {
  execFileSync('node', [join(root, 'interface/build.mjs'), '--settings', join(root, 'build-settings.json'), '--out', out], {
    stdio: 'inherit',
  });
  const totals = {};
  let largest = [];
  for (const path of files(out)) {
    const bytes = readFileSync(path);
    const kind = kinds[extname(path)] ?? 'other';
    const sizes = {
      raw: bytes.length,
      gzip: gzipSync(bytes, { level: 9 }).length,
      brotli: brotliCompressSync(bytes, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length,
    };
    const total = (totals[kind] ??= { files: 0, raw: 0, gzip: 0, brotli: 0 });
    total.files += 1;
    for (const key of ['raw', 'gzip', 'brotli']) total[key] += sizes[key];
    largest.push({ file: relative(out, path), ...sizes });
  }
  const kb = (n) => round(n / 1000, 1);
  console.log('Interface bundle (KB = 1000 bytes)');
  console.table(
    Object.fromEntries(
      Object.entries(totals).map(([kind, t]) => [kind, { files: t.files, raw: kb(t.raw), gzip: kb(t.gzip), brotli: kb(t.brotli) }]),
    ),
  );
  largest = largest.sort((a, b) => b.raw - a.raw).slice(0, 5);
  console.log('largest files:', largest.map((f) => `${f.file} ${kb(f.raw)} KB raw / ${kb(f.gzip)} KB gzip`).join('; '));
  const code = (totals.script?.gzip ?? 0) + (totals.style?.gzip ?? 0);
  console.log(
    `script + style, gzip: ${code} bytes  target ≤ 90 KB: ${code <= 90000 ? 'met' : 'MISSED'}` +
      `  (brotli ${kb((totals.script?.brotli ?? 0) + (totals.style?.brotli ?? 0))} KB)`,
  );
} finally {
  rmSync(out, { recursive: true, force: true });
}
