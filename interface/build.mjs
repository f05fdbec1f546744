#!/usr/bin/env node
// Builds the interface into one page, one script module, one style sheet, the favicon and the fonts.
// Usage: node interface/build.mjs --settings <build-settings.json> --out <dir>
import { copyFileSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { basename, dirname, join, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';
import * as esbuild from 'esbuild';
import { minify } from 'terser';
import { buildDefines, readBuildSettings } from './build-settings.mjs';

const here = dirname(fileURLToPath(import.meta.url));

function fail(message) {
  console.error(`build.mjs: ${message}`);
  process.exit(1);
}

let options;
try {
  ({ values: options } = parseArgs({ options: { settings: { type: 'string' }, out: { type: 'string' } } }));
} catch (error) {
  fail(error.message);
}
if (!options.settings || !options.out) fail('usage: build.mjs --settings <build-settings.json> --out <dir>');

let settings;
try {
  settings = readBuildSettings(resolve(options.settings));
} catch (error) {
  fail(error.message);
}

/** The SIP library's modules this program never uses (see unused-sip-part.cjs), as they are required inside it. */
const unusedSipParts = /^\.\/(Message|Notifier|Options|WebSocketInterface)$/;
/** Where the stand-ins for parts of the SIP library live, beside the phone's adapter over it. */
const standInDir = join(here, 'phone', 'sip', 'stand-ins');
/** Stand-ins for parts of the SIP library, by the module they replace (see each stand-in for why). */
const sipStandIns = { Registrator: 'idle-sip-registrator.cjs', Logger: 'silent-sip-logger.cjs' };
const sipLibraryDir = /[\\/]node_modules[\\/]jssip[\\/]lib$/;

/**
 * The rules of the SIP library's grammar that anything asks for by name: the rule of every header it has one for
 * (a message's headers are parsed by their names), and the few it parses directly (a message's first line, a NOTIFY's
 * status line, addresses, URIs and hosts, the configuration's checks, and the rule it starts from when given none).
 */
const sipGrammarRules = new Set(
  [
    'Allow_Events Call_ID Contact Content_Disposition Content_Encoding Content_Length Content_Type CSeq Event Expires',
    'From Max_Forwards Min_Expires Proxy_Authenticate Proxy_Require Reason Record_Route Refer_To Replaces Require',
    'Route Session_Expires Subject Subscription_State Supported To Via WWW_Authenticate',
    'Request_Response Status_Line Name_Addr_Header SIP_URI host quoted_string uuid CRLF',
  ]
    .join(' ')
    .split(' '),
);

/**
 * The grammar offers each of its rules by name in one table, so none of them can fall away in the minifier, though
 * most are only the parts of others. Only the rules asked for by name stay in the table; the ones none of those
 * reaches are then left out. A name left out fails the way any name the grammar does not know always did: it throws.
 */
function keepAskedGrammarRules(source, path) {
  const table = /var parseFunctions = \{([^}]*)\};/;
  const match = table.exec(source);
  const entries = match?.[1].split(',').map((entry) => entry.trim()) ?? [];
  if (!entries.length || !entries.every((entry) => /^"(\w+)": parse_\1$/.test(entry))) {
    throw new Error(`${path}: the grammar's table of rules is not where it was`);
  }
  const kept = entries.filter((entry) => sipGrammarRules.has(entry.slice(1, entry.indexOf('"', 1))));
  if (kept.length !== sipGrammarRules.size) throw new Error(`${path}: the grammar lacks a rule asked for by name`);
  return source.replace(table, () => `var parseFunctions = { ${kept.join(', ')} };`);
}

/**
 * Leaves out of the bundle what of the SIP library the program does not use, without changing its files: its
 * unused modules become one stand-in, its grammar offers only the rules asked for by name, and of its package.json
 * only the name and version it puts in its User-Agent header are kept.
 */
const sipLibraryParts = {
  name: 'sip-library-parts',
  setup(build) {
    build.onResolve({ filter: unusedSipParts }, ({ resolveDir }) =>
      sipLibraryDir.test(resolveDir) ? { path: join(standInDir, 'unused-sip-part.cjs') } : undefined,
    );
    build.onResolve({ filter: /^\.\.?\/(Registrator|Logger)$/ }, ({ path, resolveDir }) => {
      const target = join(resolveDir, path);
      return sipLibraryDir.test(dirname(target)) ? { path: join(standInDir, sipStandIns[basename(target)]) } : undefined;
    });
    build.onLoad({ filter: /[\\/]node_modules[\\/]jssip[\\/]lib[\\/]Grammar\.js$/ }, ({ path }) => ({
      contents: keepAskedGrammarRules(readFileSync(path, 'utf8'), path),
      loader: 'js',
    }));
    build.onResolve({ filter: /^\.\.\/package\.json$/ }, ({ resolveDir }) =>
      sipLibraryDir.test(resolveDir) ? { path: join(resolveDir, '..', 'package.json'), namespace: 'sip-library-package' } : undefined,
    );
    build.onLoad({ filter: /.*/, namespace: 'sip-library-package' }, ({ path }) => {
      const { title, version } = JSON.parse(readFileSync(path, 'utf8'));
      return { contents: JSON.stringify({ title, version }), loader: 'json' };
    });
  },
};

/**
 * The font packages' style sheets offer each face as WOFF2 and, for engines without it, as WOFF. The page's engine
 * reads WOFF2, so the WOFF fallbacks are left out of the sheet, and with them their files.
 */
const woff2Only = {
  name: 'woff2-only',
  setup(build) {
    build.onLoad({ filter: /[\\/]node_modules[\\/]@fontsource[\\/][^\\/]+[\\/][^\\/]+\.css$/ }, ({ path }) => {
      const sheet = readFileSync(path, 'utf8');
      const trimmed = sheet.replace(/,\s*url\([^)]*\.woff\)\s*format\('woff'\)/g, '');
      if (/\.woff\)/.test(trimmed)) throw new Error(`${path}: a WOFF source left in a font sheet`);
      return { contents: trimmed, loader: 'css' };
    });
  },
};

const out = resolve(options.out);
// Hashed names change with every edit: drop the old ones so the folder holds exactly one build.
rmSync(join(out, 'assets'), { recursive: true, force: true });
mkdirSync(out, { recursive: true });

let result;
try {
  result = await esbuild.build({
    absWorkingDir: here,
    entryPoints: { index: join(here, 'main.tsx') },
    outdir: out,
    bundle: true,
    format: 'esm',
    platform: 'browser',
    target: 'chrome102',
    minify: true,
    sourcemap: false,
    legalComments: 'none',
    jsx: 'automatic',
    jsxImportSource: 'preact',
    entryNames: 'assets/[name]-[hash]',
    assetNames: 'assets/[name]-[hash]',
    // The page may be served under any path (unknown paths fall back to it), so asset URLs are absolute.
    publicPath: '/',
    loader: { '.svg': 'file', '.woff2': 'file' },
    define: buildDefines(settings),
    // The SIP library's logging package writes only when a page sets localStorage.debug; ours never does. Of its event
    // emitter package, the library and the phone use only the part in sip-event-emitter.cjs.
    alias: { debug: './phone/sip/stand-ins/silent-debug.cjs', events: './phone/sip/stand-ins/sip-event-emitter.cjs' },
    plugins: [sipLibraryParts, woff2Only],
    metafile: true,
    write: false,
    logLevel: 'warning',
  });
} catch {
  // esbuild has already printed the errors.
  process.exit(1);
}

/**
 * A second pass over the script: terser's compressor, in three passes, folds what esbuild's single pass leaves (constants,
 * branches and functions used once), which makes the script a few kilobytes smaller over the wire. Only transforms
 * that keep the meaning of any code are on.
 */
async function compress(code) {
  const output = await minify(code, {
    module: true,
    ecma: 2020,
    compress: { passes: 3 },
    mangle: true,
    format: { comments: false },
  });
  return output.code;
}

for (const file of result.outputFiles) {
  mkdirSync(dirname(file.path), { recursive: true });
  writeFileSync(file.path, file.path.endsWith('.js') ? await compress(file.text) : file.contents);
}

const emitted = Object.keys(result.metafile.outputs).map((path) => relative(out, resolve(here, path)));
const entry = (ext) => {
  const names = emitted.filter((name) => name.startsWith('assets/index-') && name.endsWith(ext));
  if (names.length !== 1) fail(`expected one ${ext} bundle, got ${names.length}`);
  return `/${names[0]}`;
};

// The shell embeds whatever lands here; catch a lost import before it ships a page without its fonts.
const count = (pattern) => emitted.filter((name) => pattern.test(name)).length;
const fonts = count(/^assets\/[a-z-]+-\d00-normal-[A-Z0-9]{8}\.woff2$/);
if (fonts !== 23) fail(`expected 23 font files, got ${fonts}`);

const template = readFileSync(join(here, 'assets/index.html'), 'utf8');
const page = template.replace('{{script}}', entry('.js')).replace('{{stylesheet}}', entry('.css'));
if (page.includes('{{')) fail('index.html template has an unknown placeholder');
writeFileSync(join(out, 'index.html'), page);
copyFileSync(join(here, 'assets/favicon.svg'), join(out, 'favicon.svg'));
