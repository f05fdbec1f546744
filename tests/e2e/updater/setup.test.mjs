// The release package's setup program, run as a user would (install) and as the updater does (update mode):
// what it installs under ~/.local, how it waits for the running program, and how it fails.
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { watch } from 'node:fs';
import {
  chmod, copyFile, lstat, mkdir, mkdtemp, readFile, readdir, rm, stat, symlink, writeFile, readlink,
} from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { startDisplay } from '../support/display.mjs';
import { eventually } from '../support/poll.mjs';
import { waitForExit } from '../support/processes.mjs';
import { releasePackage } from '../support/release-package.mjs';
import { launchShell, makeUserHome } from '../support/shell.mjs';

const appId = 'is.vestralun.softphone';

/**
 * Runs `command` with HOME set to `home` (and PATH to `path`); resolves with `{ code, stdout, stderr }`.
 * @param {string} command @param {string[]} args @param {string | undefined} home
 */
// The bound only ends a setup that hangs: unpacking and copying the whole program took over 30 s on a machine
// loaded with disk and processor work.
function run(command, args, home, { timeoutMs = 120000, path: searchPath = process.env.PATH } = {}) {
  /** @type {import('node:child_process').ChildProcess | undefined} */
  let child;
  const ended = new Promise((resolve, reject) => {
    child = execFile(command, args, { env: { PATH: searchPath, HOME: home }, timeout: timeoutMs }, (error, stdout, stderr) => {
      if (error && typeof error.code !== 'number') reject(error);
      else resolve({ code: error ? error.code : 0, stdout, stderr });
    });
  });
  // Its process id too, for a test that watches what it does meanwhile.
  return Object.assign(ended, { pid: child?.pid });
}

/** Runs the setup with HOME set to `home`. */
const runSetup = (setup, home, args = [], options = {}) => run(setup, args, home, options);

/** What stands at `at`, to hold against what stood there before: its kind and its content, listing or target. */
async function whatStands(/** @type {string} */ at) {
  const found = await lstat(at).catch(() => undefined);
  if (!found) return 'nothing';
  if (found.isSymbolicLink()) return `a link to ${await readlink(at)}`;
  if (found.isDirectory()) return `a folder of ${(await readdir(at)).join(', ')}`;
  return `a file of ${await readFile(at, 'utf8')}`;
}

/** A process of `command` (a copy of sleep, say) started as the user `uid`, with `alive()` and `exited`. */
function startAs(command, uid = process.getuid?.() ?? 0) {
  const child = spawn(command, ['60'], { stdio: 'ignore', uid, gid: uid });
  const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
  return { child, exited, alive: () => child.exitCode === null && child.signalCode === null };
}

/** The children of process `pid` as they are now: `[pid, command line]` each. */
async function childrenOf(pid) {
  const tasks = await readdir(`/proc/${pid}/task`).catch(() => []);
  const lists = await Promise.all(tasks.map((task) => readFile(`/proc/${pid}/task/${task}/children`, 'utf8').catch(() => '')));
  const children = lists.join(' ').split(/\s+/).filter(Boolean);
  const command = async (child) => (await readFile(`/proc/${child}/cmdline`, 'utf8').catch(() => '')).split('\0').join(' ').trim();
  return Promise.all(children.map(async (child) => [child, await command(child)]));
}

/** The menu entry's fields; Debian's validator must find nothing to say about it. */
async function menuEntry(home) {
  const file = path.join(home, `.local/share/applications/${appId}.desktop`);
  const checked = await run('desktop-file-validate', [file], home);
  assert.deepEqual(checked, { code: 0, stdout: '', stderr: '' }, 'desktop-file-validate');
  const entry = await readFile(file, 'utf8');
  assert.equal(entry.split('\n')[0], '[Desktop Entry]');
  return Object.fromEntries(
    entry.split('\n').filter((line) => line.includes('=')).map((line) => line.split(/=(.*)/s).slice(0, 2)),
  );
}

/** The one quoted argument of an Exec value, unescaped as a desktop would (string escapes, then the quoting). */
function execArgument(/** @type {string} */ value) {
  const unescaped = value.replace(/\\(.)/g, (_, c) => ({ s: ' ', n: '\n', t: '\t', r: '\r' })[c] ?? c);
  const quoted = /^"((?:[^"\\]|\\.)*)"$/.exec(unescaped);
  assert.ok(quoted, `one quoted argument: ${value}`);
  return quoted[1].replace(/\\(.)/g, '$1').replaceAll('%%', '%');
}

describe('the setup program', () => {
  let work;
  let packageFile;
  let version;

  before(async () => {
    work = await mkdtemp(path.join(tmpdir(), 'vestralun-setup-'));
    ({ file: packageFile, version } = await releasePackage());
  });
  after(async () => {
    await rm(work, { recursive: true, force: true });
  });

  it('installs the program for the user with a menu entry and the icon', async () => {
    const home = path.join(work, 'fresh');
    await mkdir(home);
    const { code, stdout } = await runSetup(packageFile, home);
    assert.equal(code, 0);
    const program = path.join(home, '.local/lib/vestralun-softphone/vestralun-softphone');
    const command = path.join(home, '.local/bin/vestralun-softphone');
    assert.equal(
      stdout,
      `Vestralun sími ${version} hefur verið settur upp í ${path.dirname(program)}; ræstu hann úr valmyndinni eða með ${command}\n`,
    );

    assert.ok(((await stat(program)).mode & 0o111) !== 0, 'the program is executable');
    assert.equal((await readFile(program)).subarray(0, 4).toString('latin1'), '\x7fELF');
    assert.equal(await readlink(command), program);

    const { Type, Name, GenericName, Exec, Icon, Terminal } = await menuEntry(home);
    assert.deepEqual(
      { Type, Name, GenericName, Exec, Icon, Terminal },
      { Type: 'Application', Name: 'Vestralun sími', GenericName: 'Netsími', Exec: `"${program}"`, Icon: appId, Terminal: 'false' },
    );
    const icon = await readFile(path.join(home, `.local/share/icons/hicolor/48x48/apps/${appId}.png`));
    assert.equal(icon.subarray(1, 4).toString('latin1'), 'PNG');
    assert.deepEqual([icon.readUInt32BE(16), icon.readUInt32BE(20)], [48, 48]);
    assert.match(await readFile(path.join(home, '.local/state/vestralun-softphone/setup.log'), 'utf8'), new RegExp(`Z útgáfa ${version} sett upp í ${path.dirname(program)}\n`));
  });

  it('in update mode waits for the running program, replaces it whole and removes its own folder', async () => {
    const home = path.join(work, 'update');
    await mkdir(home);
    assert.equal((await runSetup(packageFile, home)).code, 0);
    const installed = path.join(home, '.local/lib/vestralun-softphone');
    await writeFile(path.join(installed, 'left-by-the-old-version'), '');

    // The updater's private folder with the package as its setup program.
    const folder = await mkdtemp(path.join(work, 'vestralun-update-'));
    const setup = path.join(folder, 'setup');
    await copyFile(packageFile, setup);
    const running = spawn('sleep', ['30'], { stdio: 'ignore' });
    const update = runSetup(setup, home, ['--update', '--wait-pid', String(running.pid)]);
    // The setup waits by looking at the process every tenth of a second: once a few of its pauses have been seen,
    // it has reached the wait, and nothing may be replaced yet.
    const pauses = new Set();
    await eventually(
      async () => {
        for (const [pid, command] of await childrenOf(update.pid)) if (command === 'sleep 0.1') pauses.add(pid);
        return pauses.size >= 3;
      },
      20000,
      'the setup waiting for the running program',
      { intervalMs: 20 },
    );
    assert.deepEqual((await readdir(installed)).sort(), ['left-by-the-old-version', 'vestralun-softphone']);

    running.kill('SIGKILL');
    const { code, stderr } = await update;
    assert.equal(code, 0, stderr);
    assert.deepEqual(await readdir(installed), ['vestralun-softphone']);
    await assert.rejects(stat(folder), { code: 'ENOENT' });
    assert.deepEqual((await readdir(path.join(home, '.local/lib'))).sort(), ['vestralun-softphone']);
  });

  it('fails loudly and at once, leaving the installed version in place', async () => {
    const home = path.join(work, 'failing');
    await mkdir(home);
    assert.equal((await runSetup(packageFile, home)).code, 0);
    const installed = path.join(home, '.local/lib/vestralun-softphone');
    await writeFile(path.join(installed, 'marker'), 'old');

    const damaged = path.join(work, 'damaged-setup');
    const whole = await readFile(packageFile);
    await writeFile(damaged, whole.subarray(0, whole.length - 4096), { mode: 0o700 });
    const started = Date.now();
    const { code, stderr } = await runSetup(damaged, home, ['--update']);
    assert.equal(code, 1);
    assert.ok(Date.now() - started < 10000);
    assert.equal(stderr, `Vestralun sími ${version} — uppsetning mistókst: pakkinn er skemmdur\n`);
    assert.equal(await readFile(path.join(installed, 'marker'), 'utf8'), 'old');
    assert.deepEqual((await readdir(path.join(home, '.local/lib'))).sort(), ['vestralun-softphone']);
    assert.match(await readFile(path.join(home, '.local/state/vestralun-softphone/setup.log'), 'utf8'), /Z Vestralun sími \S+ — uppsetning mistókst: pakkinn er skemmdur\n/);

    // No place to install to at all.
    const blocked = path.join(work, 'blocked');
    await mkdir(path.join(blocked, '.local'), { recursive: true });
    await writeFile(path.join(blocked, '.local/lib'), 'not a folder');
    const refused = await runSetup(packageFile, blocked);
    assert.equal(refused.code, 1);
    // The system's own reason (mkdir's) comes first; the setup's text says what could not be done.
    const refusal = `Vestralun sími ${version} — uppsetning mistókst: ekki tókst að búa til möppuna ${blocked}/.local/lib\n`;
    assert.ok(refused.stderr.endsWith(`\n${refusal}`), refused.stderr);
  });

  it('prints its help and nothing else', async () => {
    const { code, stdout, stderr } = await runSetup(packageFile, work, ['--help']);
    assert.equal(code, 0);
    assert.equal(stderr, '');
    assert.match(stdout, new RegExp(`^Vestralun sími ${version} fyrir Linux \\(x86-64\\), uppsetningarforrit: setur forritið upp`));
    assert.match(stdout, /--uninstall \[--purge\]\n +fjarlægir forritið/);
    assert.match(stdout, /\nEf eitthvað mistekst fara villuboðin á staðalvilluúttak/);
    assert.doesNotMatch(stdout, /set -eu|^#/m);
  });

  it('refuses a command line it cannot act on with status 2, saying why, and touches nothing', async () => {
    const home = path.join(work, 'refused');
    await mkdir(home);
    const cases = [
      { args: ['--bogus'], stderr: 'setup: óþekkt viðfang: --bogus\n' },
      { args: ['--update', '--wait-pid'], stderr: 'setup: á eftir --wait-pid þarf að koma númer ferlis\n' },
      { args: ['--update', '--wait-pid', '12x'], stderr: 'setup: á eftir --wait-pid þarf að koma númer ferlis\n' },
      { args: ['--purge'], stderr: 'setup: --purge á aðeins við með --uninstall\n' },
      { args: [], home: undefined, stderr: 'setup: umhverfisbreytan HOME er ekki skilgreind\n' },
    ];
    for (const { args, stderr, ...given } of cases) {
      const result = await runSetup(packageFile, 'home' in given ? given.home : home, args);
      assert.deepEqual(result, { code: 2, stdout: '', stderr }, args.join(' '));
    }
    assert.deepEqual(await readdir(home), []);
  });

  it('installs into a home whose name holds a backslash sequence, a per cent sign and quotes', async () => {
    const home = path.join(work, 'odd \\b 100% "$HOME` name');
    await mkdir(home);
    const { code, stdout, stderr } = await runSetup(packageFile, home);
    assert.equal(code, 0, stderr);
    const program = path.join(home, '.local/lib/vestralun-softphone/vestralun-softphone');
    assert.ok(stdout.includes(`settur upp í ${path.dirname(program)};`), stdout);
    assert.equal(execArgument((await menuEntry(home)).Exec), program);
    assert.equal(await readlink(path.join(home, '.local/bin/vestralun-softphone')), program);
  });

  it('uninstalls the program, its menu entry, icon and command, and the profile only when asked', async () => {
    const home = path.join(work, 'uninstall');
    await mkdir(home);
    assert.equal((await runSetup(packageFile, home)).code, 0);
    const profile = path.join(home, `.local/share/${appId}/webengine`);
    const cache = path.join(home, `.cache/${appId}`);
    await mkdir(profile, { recursive: true });
    await mkdir(cache, { recursive: true });
    await writeFile(path.join(profile, 'Local Storage'), 'kept');
    const installed = [
      '.local/lib/vestralun-softphone',
      `.local/share/applications/${appId}.desktop`,
      `.local/share/icons/hicolor/48x48/apps/${appId}.png`,
    ];
    const exists = (/** @type {string} */ p) => stat(path.join(home, p)).then(() => true, () => false);
    const link = path.join(home, '.local/bin/vestralun-softphone');
    const linkExists = () => readlink(link).then(() => true, () => false);

    const kept = await runSetup(packageFile, home, ['--uninstall']);
    assert.deepEqual(kept, {
      code: 0,
      stdout: `Vestralun sími hefur verið fjarlægður; notandagögnin eru áfram í ${home}/.local/share/${appId} (eyddu þeim með --uninstall --purge)\n`,
      stderr: '',
    });
    assert.deepEqual(await Promise.all(installed.map(exists)), [false, false, false]);
    assert.equal(await linkExists(), false);
    assert.equal(await readFile(path.join(profile, 'Local Storage'), 'utf8'), 'kept');

    const purged = await runSetup(packageFile, home, ['--uninstall', '--purge']);
    assert.deepEqual(purged, { code: 0, stdout: 'Vestralun sími og notandagögn hans hafa verið fjarlægð\n', stderr: '' });
    assert.deepEqual(await Promise.all([exists(`.local/share/${appId}`), exists(`.cache/${appId}`)]), [false, false]);
  });

  it('uninstalls a running program after ending it as its menu would, and leaves other programs be', async () => {
    const home = await makeUserHome();
    const screen = await startDisplay();
    let shell;
    // A program of the same user that goes by the same name, from another folder.
    const namesake = path.join(work, 'namesake/vestralun-softphone');
    await mkdir(path.dirname(namesake));
    await copyFile('/bin/sleep', namesake);
    const other = startAs(namesake);
    try {
      assert.equal((await runSetup(packageFile, home.dirs.HOME)).code, 0);
      const program = path.join(home.dirs.HOME, '.local/lib/vestralun-softphone/vestralun-softphone');
      shell = await launchShell({ displayEnv: screen.env, home, binary: program });
      await shell.openPage();
      const { code, stdout, stderr } = await runSetup(packageFile, home.dirs.HOME, ['--uninstall']);
      assert.equal(code, 0, stderr);
      const [stopping, removed] = stdout.split('\n');
      assert.equal(stopping, `Vestralun sími er í gangi (ferli ${shell.process.child.pid}); honum er lokað fyrst`);
      assert.match(removed, /^Vestralun sími hefur verið fjarlægður;/);
      // It had ended by then (an ended process, reaped or not, has no executable), with the status of a normal end:
      // a program left running would run on without its files.
      await assert.rejects(readlink(`/proc/${shell.process.child.pid}/exe`), { code: 'ENOENT' }, 'it ran on');
      assert.deepEqual(await waitForExit(shell.process, 5000), { code: 0, signal: null });
      await assert.rejects(stat(program), { code: 'ENOENT' });
      assert.ok(other.alive(), 'the program of the same name runs on');
    } finally {
      other.child.kill('SIGKILL');
      await shell?.stop();
      await screen.stop();
      await home.remove();
    }
  });

  it('purges everything of the program once it has run, its web profile included', async () => {
    const home = await makeUserHome();
    const screen = await startDisplay();
    /**
     * Every file below the home, but for the session's runtime folder, the D-Bus session's own and the desktop
     * database's cache of all the user's menu entries.
     */
    const filesIn = async (/** @type {string} */ folder) => {
      const found = await readdir(folder, { recursive: true, withFileTypes: true });
      return found.filter((entry) => !entry.isDirectory())
        .map((entry) => path.relative(home.dirs.HOME, path.join(entry.parentPath, entry.name)))
        .filter((file) => !/^(runtime|\.dbus)\/|^\.local\/share\/applications\/mimeinfo\.cache$/.test(file)).sort();
    };
    try {
      assert.equal((await runSetup(packageFile, home.dirs.HOME)).code, 0);
      const program = path.join(home.dirs.HOME, '.local/lib/vestralun-softphone/vestralun-softphone');
      const shell = await launchShell({ displayEnv: screen.env, home, binary: program });
      await shell.openPage();
      await shell.stop();
      // The program wrote nothing outside its own folders.
      const written = await filesIn(home.dirs.HOME);
      assert.ok(written.some((file) => file.startsWith(`.local/share/${appId}/webengine/`)), written.join('\n'));
      assert.deepEqual(written.filter((file) => !/^\.(local\/share|cache)\/is\.vestralun\.softphone\/|^\.local\/(lib|bin|state)\/vestralun-softphone|^\.local\/share\/(applications|icons)\//.test(file)), []);

      // Earlier versions left the web profile's preferences below a folder of the product's name.
      const earlier = path.join(home.dirs.HOME, '.local/share/Vestralun Softphone/QtWebEngine/softphone');
      await mkdir(earlier, { recursive: true });
      await writeFile(path.join(earlier, 'user_prefs.json'), '{}');
      const purged = await runSetup(packageFile, home.dirs.HOME, ['--uninstall', '--purge']);
      assert.equal(purged.code, 0, purged.stderr);
      assert.deepEqual(await filesIn(home.dirs.HOME), []);
      const left = await readdir(home.dirs.HOME, { recursive: true });
      assert.deepEqual(left.filter((name) => !name.startsWith('runtime/') && /vestralun|QtWebEngine/i.test(name)), []);
    } finally {
      await screen.stop();
      await home.remove();
    }
  });

  it('ends only the running programs of the user who uninstalls', async () => {
    const home = path.join(work, 'shared-machine');
    await mkdir(home);
    assert.equal((await runSetup(packageFile, home)).code, 0);
    // The installed program stood in for by sleep, which ends at SIGTERM; another user may reach it too.
    const program = path.join(home, '.local/lib/vestralun-softphone/vestralun-softphone');
    await copyFile('/bin/sleep', program);
    for (const folder of [work, home, `${home}/.local`, `${home}/.local/lib`, path.dirname(program)]) {
      await chmod(folder, 0o755);
    }
    const mine = startAs(program);
    const nobodys = startAs(program, 65534);
    try {
      for (const started of [mine, nobodys]) {
        const exe = () => readlink(`/proc/${started.child.pid}/exe`).catch(() => '');
        await eventually(async () => (await exe()) === program, 5000, 'the stand-in started');
      }
      const { code, stdout, stderr } = await runSetup(packageFile, home, ['--uninstall']);
      assert.equal(code, 0, stderr);
      assert.equal(stdout.split('\n')[0], `Vestralun sími er í gangi (ferli ${mine.child.pid}); honum er lokað fyrst`);
      assert.deepEqual(await mine.exited, { code: null, signal: 'SIGTERM' });
      assert.ok(nobodys.alive(), "another user's program runs on");
    } finally {
      mine.child.kill('SIGKILL');
      nobodys.child.kill('SIGKILL');
    }
  });

  it('names the Debian packages the system lacks or has damaged, and installs nothing', async () => {
    // A mount namespace of its own (the test runs as root) where the library folder is replaced by links to
    // everything in it, and then changed.
    const libs = '/usr/lib/x86_64-linux-gnu';
    const side = path.join(work, 'libs-side');
    const stage = path.join(work, 'libs-stage');
    await mkdir(side);
    await mkdir(stage);
    const cases = [
      { name: 'libsodium and the web engine\'s helper gone', named: ['libqt6webenginecore6-bin', 'libsodium23'],
        change: 'rm "$2"/libsodium.so* && mount -t tmpfs none /usr/lib/qt6/libexec' },
      // The loader finds the file and cannot load it; ldd fails with "file too short".
      { name: 'libsodium an empty file', named: ['libsodium23'],
        change: 'rm "$2"/libsodium.so* && : >"$2/libsodium.so.23"' },
    ];
    for (const [index, { name, named, change }] of cases.entries()) {
      const home = path.join(work, `lacking-${index}`);
      await mkdir(home);
      const script = [
        `mount --bind ${libs} "$1" && mount -t tmpfs libs "$2" && cp -rs "$1/." "$2/"`,
        change,
        `mount --bind "$2" ${libs} && exec "$3"`,
      ].join(' && ');
      const { code, stdout, stderr } = await run('unshare', ['--mount', '--', 'sh', '-c', script, 'sh', side, stage, packageFile], home);
      assert.equal(code, 1, `${name}: ${stdout}`);
      assert.match(stderr, /^Vestralun sími \S+ — uppsetning mistókst: kerfið vantar hugbúnað sem forritið þarf; settu hann upp með: sudo apt install (.*)\n$/, name);
      assert.deepEqual(/sudo apt install (.*)\n/.exec(stderr)?.[1].split(' ').sort(), named, name);
      assert.deepEqual(await readdir(path.join(home, '.local/lib')), [], name);
      await assert.rejects(lstat(path.join(home, '.local/bin/vestralun-softphone')), { code: 'ENOENT' }, name);
    }
  });

  it("makes its command only where nothing or its own link stands, and leaves the user's own be, saying so", async () => {
    const cases = [
      { name: 'a script', make: (/** @type {string} */ at) => writeFile(at, '#!/bin/sh\necho mine\n', { mode: 0o755 }) },
      { name: 'a folder', make: async (/** @type {string} */ at) => {
        await mkdir(at);
        await writeFile(path.join(at, 'notes'), 'mine');
      } },
      { name: 'a link to another program', make: (/** @type {string} */ at) => symlink('/bin/true', at) },
      { name: 'a dangling link', make: (/** @type {string} */ at) => symlink('/nowhere/vestralun-softphone', at) },
    ];
    for (const [index, { name, make }] of cases.entries()) {
      const home = path.join(work, `users-command-${index}`);
      const command = path.join(home, '.local/bin/vestralun-softphone');
      await mkdir(path.dirname(command), { recursive: true });
      await make(command);
      const before = await whatStands(command);

      const installed = await runSetup(packageFile, home);
      const skipped = `skipunin ${command} var ekki búin til: þar er fyrir annað sem uppsetningin á ekki og lætur ósnert`;
      assert.deepEqual(installed, {
        code: 0,
        stdout: `Vestralun sími ${version} hefur verið settur upp í ${home}/.local/lib/vestralun-softphone; ræstu hann úr valmyndinni\n`,
        stderr: `${skipped}\n`,
      }, name);
      assert.equal(await whatStands(command), before, name);
      assert.ok((await menuEntry(home)).Exec, name);
      const log = await readFile(path.join(home, '.local/state/vestralun-softphone/setup.log'), 'utf8');
      assert.match(log, new RegExp(`Z útgáfa ${version} sett upp í .*\n.*Z ${skipped}\n$`), name);

      const removed = await runSetup(packageFile, home, ['--uninstall']);
      assert.equal(removed.code, 0, `${name}: ${removed.stderr}`);
      assert.equal(await whatStands(command), before, `${name}: after the uninstall`);
    }

    // Its own link is made again by a second installation, and goes with the uninstall.
    const home = path.join(work, 'own-command');
    await mkdir(home);
    const command = path.join(home, '.local/bin/vestralun-softphone');
    const program = path.join(home, '.local/lib/vestralun-softphone/vestralun-softphone');
    for (const time of ['first', 'second']) {
      const { code, stdout, stderr } = await runSetup(packageFile, home);
      assert.deepEqual({ code, stderr }, { code: 0, stderr: '' }, time);
      assert.ok(stdout.endsWith(`ræstu hann úr valmyndinni eða með ${command}\n`), `${time}: ${stdout}`);
      assert.equal(await whatStands(command), `a link to ${program}`, time);
    }
    assert.equal((await runSetup(packageFile, home, ['--uninstall'])).code, 0);
    assert.equal(await whatStands(command), 'nothing');
  });

  it('knows its command again at uninstall however the home was spelt when it was installed', async () => {
    const home = path.join(work, 'spelt');
    await mkdir(home);
    const alias = path.join(work, 'spelt-link');
    await symlink(home, alias);
    const spellings = [[`${home}/`, home], [home, `${home}//`], [alias, home], [home, alias], [`${alias}/`, `${home}/`]];
    for (const [installedAs, removedAs] of spellings) {
      const what = `installed as ${installedAs}, removed as ${removedAs}`;
      assert.equal((await runSetup(packageFile, installedAs)).code, 0, what);
      const removed = await runSetup(packageFile, removedAs, ['--uninstall']);
      assert.equal(removed.code, 0, `${what}: ${removed.stderr}`);
      assert.deepEqual(await readdir(path.join(home, '.local/bin')), [], what);
      assert.deepEqual(await readdir(path.join(home, '.local/lib')), [], what);
    }
  });

  it('installs into a home whose name holds a tab or a carriage return, and refuses one with a line break', async () => {
    for (const [name, character] of [['a tab', '\t'], ['a carriage return', '\r']]) {
      const home = path.join(work, `odd${character}home`);
      await mkdir(home);
      const { code, stderr } = await runSetup(packageFile, home);
      assert.deepEqual({ code, stderr }, { code: 0, stderr: '' }, name);
      const program = path.join(home, '.local/lib/vestralun-softphone/vestralun-softphone');
      assert.equal(execArgument((await menuEntry(home)).Exec), program, name);
      assert.equal(await readlink(path.join(home, '.local/bin/vestralun-softphone')), program, name);
    }

    const home = path.join(work, 'line\nbreak');
    await mkdir(home);
    const refused = await runSetup(packageFile, home);
    assert.deepEqual(refused, {
      code: 1,
      stdout: '',
      stderr: `Vestralun sími ${version} — uppsetning mistókst: nafn heimamöppunnar inniheldur línuskil, sem færsla í valmynd getur ekki geymt\n`,
    });
    assert.deepEqual(await readdir(path.join(home, '.local')), ['state'], 'only the log of the refusal');
  });

  it('interrupted while it installs, removes what it staged and leaves the installed version as it was', async () => {
    for (const [signal, status] of /** @type {const} */ ([['SIGTERM', 143], ['SIGHUP', 129]])) {
      const home = path.join(work, `interrupted-${signal}`);
      await mkdir(home);
      assert.equal((await runSetup(packageFile, home)).code, 0);
      const lib = path.join(home, '.local/lib');
      await writeFile(path.join(lib, 'vestralun-softphone/marker'), 'installed before');

      // The signal goes as soon as the setup makes its staging folder.
      /** @type {import('node:child_process').ChildProcess | undefined} */
      let setup;
      let staged = '';
      const watcher = watch(lib, (_, name) => {
        if (!staged && name?.startsWith('.vestralun-softphone.new.')) {
          staged = name;
          setup?.kill(signal);
        }
      });
      try {
        setup = spawn(packageFile, [], { env: { PATH: process.env.PATH, HOME: home }, stdio: ['ignore', 'pipe', 'pipe'] });
        let stderr = '';
        setup.stderr?.on('data', (chunk) => (stderr += chunk));
        const ended = await new Promise((resolve) => setup?.once('exit', (code, sig) => resolve({ code, signal: sig })));
        assert.ok(staged, `${signal}: the setup staged nothing`);
        assert.deepEqual(ended, { code: status, signal: null }, signal);
        assert.equal(stderr, `Vestralun sími ${version} — uppsetning mistókst: hún var stöðvuð (${signal})\n`);
      } finally {
        watcher.close();
        setup?.kill('SIGKILL');
      }
      assert.deepEqual(await readdir(lib), ['vestralun-softphone'], signal);
      assert.equal(await readFile(path.join(lib, 'vestralun-softphone/marker'), 'utf8'), 'installed before', signal);
      const log = await readFile(path.join(home, '.local/state/vestralun-softphone/setup.log'), 'utf8');
      assert.ok(log.endsWith(`hún var stöðvuð (${signal})\n`), log);
    }
  });

  it('waits 60 s by the clock for a program that does not end, however slowly its loop turns, then fails and touches nothing', async () => {
    // Every pause of the setup's loop takes half a second, as on a very busy machine: 600 turns would be 5 minutes.
    const slow = path.join(work, 'slow-pauses');
    await mkdir(slow);
    await writeFile(path.join(slow, 'sleep'), '#!/bin/sh\nexec /bin/sleep 0.5\n', { mode: 0o755 });
    const slowPath = `${slow}:${process.env.PATH}`;

    // An uninstall, with the installed program (a copy of sleep) deaf to the request to end.
    const deafHome = path.join(work, 'deaf');
    await mkdir(deafHome);
    assert.equal((await runSetup(packageFile, deafHome)).code, 0);
    const program = path.join(deafHome, '.local/lib/vestralun-softphone/vestralun-softphone');
    await copyFile('/bin/sleep', program);
    const deaf = spawn('sh', ['-c', 'trap "" TERM; exec "$0" 600', program], { stdio: 'ignore' });
    // An update, waiting for a running program that never ends.
    const waitHome = path.join(work, 'waiting');
    await mkdir(waitHome);
    assert.equal((await runSetup(packageFile, waitHome)).code, 0);
    const installed = path.join(waitHome, '.local/lib/vestralun-softphone');
    await writeFile(path.join(installed, 'marker'), 'installed before');
    const running = spawn('sleep', ['600'], { stdio: 'ignore' });
    try {
      await eventually(async () => (await readlink(`/proc/${deaf.pid}/exe`)) === program, 5000, 'the deaf program started');
      const timed = async (/** @type {Promise<{ code: number, stdout: string, stderr: string }>} */ setup) => {
        const started = Date.now();
        return { ...(await setup), seconds: (Date.now() - started) / 1000 };
      };
      const [uninstall, update] = await Promise.all([
        timed(runSetup(packageFile, deafHome, ['--uninstall'], { path: slowPath, timeoutMs: 240000 })),
        timed(runSetup(packageFile, waitHome, ['--update', '--wait-pid', String(running.pid)], { path: slowPath, timeoutMs: 240000 })),
      ]);
      const stillRunning = (/** @type {number | undefined} */ pid) => `forritið sem var í gangi (ferli ${pid}) hætti ekki innan 60 sekúndna`;
      assert.deepEqual({ code: uninstall.code, stderr: uninstall.stderr }, {
        code: 1, stderr: `Vestralun sími ${version} — fjarlæging mistókst: ${stillRunning(deaf.pid)}\n` });
      assert.deepEqual({ code: update.code, stderr: update.stderr }, {
        code: 1, stderr: `Vestralun sími ${version} — uppsetning mistókst: ${stillRunning(running.pid)}\n` });
      // No sooner than 60 s, and far from the 300 s that 600 turns of the loop would take. The time also holds the
      // setup's own start (an update unpacks the whole program first), which a busy machine stretches by many seconds.
      for (const { seconds } of [uninstall, update]) assert.ok(seconds >= 60 && seconds < 150, `waited ${seconds} s`);
      assert.equal((await stat(program)).isFile(), true, 'the uninstall removed nothing');
      assert.equal(await readFile(path.join(installed, 'marker'), 'utf8'), 'installed before');
      assert.deepEqual(await readdir(path.join(waitHome, '.local/lib')), ['vestralun-softphone']);
    } finally {
      deaf.kill('SIGKILL');
      running.kill('SIGKILL');
    }
  });
});
