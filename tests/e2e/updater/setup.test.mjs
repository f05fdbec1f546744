// The release package's setup program, run as a user would (install) and as the updater does (update mode):
// what it installs under ~/.local, how it waits for the running program, and how it fails.
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { copyFile, mkdir, mkdtemp, readFile, readdir, rm, stat, writeFile, readlink } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';
import { releasePackage } from '../support/release-package.mjs';

const appId = 'is.vestralun.softphone';

/** Runs the setup with HOME set to `home`; resolves with `{ code, stdout, stderr }`. */
function runSetup(setup, home, args = [], timeoutMs = 30000) {
  return new Promise((resolve, reject) => {
    execFile(setup, args, { env: { PATH: process.env.PATH, HOME: home }, timeout: timeoutMs }, (error, stdout, stderr) => {
      if (error && typeof error.code !== 'number') reject(error);
      else resolve({ code: error ? error.code : 0, stdout, stderr });
    });
  });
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
    assert.match(stdout, /is installed in/);

    const program = path.join(home, '.local/lib/vestralun-softphone/vestralun-softphone');
    assert.ok(((await stat(program)).mode & 0o111) !== 0, 'the program is executable');
    assert.equal((await readFile(program)).subarray(0, 4).toString('latin1'), '\x7fELF');
    assert.equal(await readlink(path.join(home, '.local/bin/vestralun-softphone')), program);

    const entry = await readFile(path.join(home, `.local/share/applications/${appId}.desktop`), 'utf8');
    const fields = Object.fromEntries(
      entry.split('\n').filter((line) => line.includes('=')).map((line) => line.split(/=(.*)/s).slice(0, 2)),
    );
    assert.equal(entry.split('\n')[0], '[Desktop Entry]');
    assert.deepEqual(
      { Type: fields.Type, Name: fields.Name, Exec: fields.Exec, Icon: fields.Icon, Terminal: fields.Terminal },
      { Type: 'Application', Name: 'Vestralun sími', Exec: `"${program}"`, Icon: appId, Terminal: 'false' },
    );
    const icon = await readFile(path.join(home, `.local/share/icons/hicolor/48x48/apps/${appId}.png`));
    assert.equal(icon.subarray(1, 4).toString('latin1'), 'PNG');
    assert.deepEqual([icon.readUInt32BE(16), icon.readUInt32BE(20)], [48, 48]);
    assert.match(await readFile(path.join(home, '.local/state/vestralun-softphone/setup.log'), 'utf8'), new RegExp(`installed ${version}`));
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
    await sleep(1500);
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
    assert.match(stderr, /failed: the package is damaged/);
    assert.equal(await readFile(path.join(installed, 'marker'), 'utf8'), 'old');
    assert.deepEqual((await readdir(path.join(home, '.local/lib'))).sort(), ['vestralun-softphone']);
    assert.match(await readFile(path.join(home, '.local/state/vestralun-softphone/setup.log'), 'utf8'), /failed: the package is damaged/);

    // No place to install to at all.
    const blocked = path.join(work, 'blocked');
    await mkdir(path.join(blocked, '.local'), { recursive: true });
    await writeFile(path.join(blocked, '.local/lib'), 'not a folder');
    const refused = await runSetup(packageFile, blocked);
    assert.equal(refused.code, 1);
    assert.match(refused.stderr, /failed: cannot create/);
  });
});
