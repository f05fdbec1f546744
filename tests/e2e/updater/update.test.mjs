// The shell's updater against a loopback HTTPS update server whose packages are signed at run time: one table of
// what the server may answer and what the updater must make of it, then a real installation of the built release
// package by the real shell under Xvfb, ending in the new version started from its installed place (local storage
// kept, media the program paused left paused).
//
// The shell under test is the update fixture: the program built from the same sources, which takes the running
// version, the update endpoint, the signing key and the test CA from its environment (the release program has
// them compiled in). It runs with its temporary folder on a noexec file system in a mount namespace of its own, as
// hardened desktops mount /tmp; what it leaves there is read through /proc/<pid>/root.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { chmod, mkdir, mkdtemp, readFile, readdir, readlink, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import { after, before, describe, it } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';
import { makeSigningKey } from '../../../testbed/lib/minisign.mjs';
import { startUpdateServer } from '../../../testbed/lib/updates.mjs';
import { CdpSession, waitForPage } from '../support/cdp.mjs';
import { repoRoot, screenshotsDir } from '../support/paths.mjs';
import { eventually, holds } from '../support/poll.mjs';
import { Players, startSessionBus, writeTone } from '../support/mpris.mjs';
import { waitForExit } from '../support/processes.mjs';
import { shellCall, waitForShellChannel } from '../support/shell-bridge.mjs';
import { startShellSession } from '../support/shell-session.mjs';
import { packageDir, releasePackage } from '../support/release-package.mjs';

const fixtureBinary = path.join(repoRoot, 'build/shell/src/updater/tests/vestralun-softphone-update-fixture');
const runningVersion = '0.1.9';
const platformKey = 'linux-x86_64-stgz';
const stallMs = 2000;

/** @param {Record<string, unknown>} fields */
const manifestOf = (fields) => JSON.stringify({ notes: 'Betri sími', pub_date: '2026-12-17T10:00:00Z', ...fields });

/** Pids of processes whose executable is `program`. */
async function processesOf(program) {
  const pids = [];
  for (const entry of await readdir('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    const exe = await readlink(`/proc/${entry}/exe`).catch(() => '');
    if (exe === program) pids.push(Number(entry));
  }
  return pids;
}

/**
 * Writes a program that starts the fixture in a private mount namespace where $TMPDIR is a fresh noexec tmpfs
 * (the test runs as root). The fixture keeps the wrapper's process id: each step replaces itself.
 */
async function noexecTempWrapper(/** @type {string} */ file) {
  await writeFile(file, `#!/bin/sh
exec unshare --mount -- /bin/sh -c 'mount -t tmpfs -o noexec,nosuid,nodev,mode=700 update-temp "$TMPDIR" && exec "$0"' ${JSON.stringify(fixtureBinary)}
`);
  await chmod(file, 0o755);
  return file;
}

/** Runs the release package's setup as the user `dirs` (HOME and XDG folders) would. */
async function runSetup(/** @type {string} */ setup, /** @type {Record<string, string>} */ dirs) {
  await promisify(execFile)(setup, [], { env: { PATH: process.env.PATH ?? '', ...dirs }, timeout: 30000 });
}

/** Ends a process this test did not start itself but found (the program the setup started), by its id. */
async function endProcess(/** @type {number} */ pid) {
  const alive = () => readlink(`/proc/${pid}/exe`).then(() => true, () => false);
  try {
    process.kill(pid, 'SIGTERM');
  } catch {
    return;
  }
  const deadline = Date.now() + 10000;
  while ((await alive()) && Date.now() < deadline) await sleep(100);
  if (await alive()) process.kill(pid, 'SIGKILL');
}

describe('the updater', () => {
  /** @type {Awaited<ReturnType<typeof startShellSession>>} */
  let session;
  /** @type {Awaited<ReturnType<typeof startUpdateServer>>} */
  let server;
  let work = '';
  let updateTemp = '';
  /** @type {Buffer} */
  let packageBytes;
  let newVersion = '';
  let packageFile = '';
  /** @type {ReturnType<typeof makeSigningKey>} */
  let key;
  /** @type {ReturnType<typeof makeSigningKey>} */
  let otherKey;
  /** @type {Awaited<ReturnType<typeof startSessionBus>>} */
  let bus;
  /** @type {Players} */
  let players;
  let music = '';

  before(async () => {
    work = await mkdtemp(path.join(tmpdir(), 'vestralun-update-e2e-'));
    updateTemp = path.join(work, 'tmp');
    await mkdir(updateTemp, { mode: 0o700 });
    server = await startUpdateServer({ dir: path.join(work, 'server') });
    key = makeSigningKey(path.join(work, 'key'));
    otherKey = makeSigningKey(path.join(work, 'other-key'));
    const built = await releasePackage();
    packageFile = built.file;
    packageBytes = await readFile(built.file);
    newVersion = built.version;
    // A player on a private session bus, for the media the program pauses during a call.
    bus = await startSessionBus();
    await writeTone(path.join(work, 'tone.wav'));
    players = new Players(bus.env, path.join(work, 'tone.wav'));
    music = await players.mpv();
    session = await startShellSession({
      binary: await noexecTempWrapper(path.join(work, 'fixture-with-noexec-temp')),
      env: {
        ...bus.env,
        TMPDIR: updateTemp,
        SOFTPHONE_TEST_VERSION: runningVersion,
        SOFTPHONE_TEST_UPDATE_ENDPOINT: server.url('/latest.json'),
        SOFTPHONE_TEST_UPDATE_PUBLIC_KEY: key.publicKey,
        SOFTPHONE_TEST_UPDATE_CA: server.ca.path,
        SOFTPHONE_TEST_UPDATE_STALL_MS: String(stallMs),
      },
    });
    // Installation by hand only, so that the schedule's own first check cannot install in the middle of a test.
    await waitForShellChannel(session.page);
    await session.page.reload(`localStorage.setItem('softphone.autoUpdate', 'off')`);
    await waitForShellChannel(session.page);
  });

  after(async () => {
    await session?.stop();
    await players?.stop();
    await bus?.stop();
    await server?.stop();
    if (work) await rm(work, { recursive: true, force: true });
  });

  /** Runs an updater command in the main window; resolves with `{ ok, result | error }`. */
  const call = (/** @type {string} */ cmd, /** @type {Record<string, unknown>} */ args = {}) =>
    shellCall(session.page, cmd, args);

  /**
   * Serves a manifest for `version` whose package is `bytes` with `signature` (ours by default), under `keyName`;
   * `packageAnswer` replaces the package's answer.
   * @param {{ version?: string, bytes?: Buffer, signature?: string, keyName?: string,
   *   packageAnswer?: Parameters<typeof server.route>[1] }} options
   */
  function serveUpdate({ version = newVersion, bytes = packageBytes, signature, keyName = platformKey, packageAnswer }) {
    const sig = signature ?? key.sign(bytes, `timestamp:1 file:setup version:${version}`);
    server.route('/latest.json', {
      type: 'application/json',
      body: manifestOf({ version, platforms: { [keyName]: { url: server.url('/package.sh'), signature: sig } } }),
    });
    server.route('/package.sh', packageAnswer ?? { body: bytes });
  }

  /** Saves the page of `page` with the updates section in view as test-artifacts/screenshots/<name>. */
  async function shot(/** @type {CdpSession} */ page, /** @type {string} */ name) {
    await page.evaluate(`[...document.querySelectorAll('main.settings h1')].at(-1)?.scrollIntoView()`);
    const { data } = await page.send('Page.captureScreenshot', { format: 'png' });
    await mkdir(screenshotsDir, { recursive: true });
    await writeFile(path.join(screenshotsDir, name), Buffer.from(data, 'base64'));
  }

  /** What is in the temporary folder as the process `pid` (by default the shell) sees it. */
  const tempOf = (pid = session.shell.process.child.pid) => readdir(`/proc/${pid}/root${updateTemp}`);

  /** Files the updater left in its temporary folder, and whether anything was installed. */
  const leftOnDisk = async () => ({
    temp: await tempOf(),
    installed: await readdir(path.join(session.home.dirs.HOME, '.local/lib')).catch(() => []),
  });

  it('acts on each answer of the update server as it must, writing nothing for what it refuses', async () => {
    const tampered = Buffer.from(packageBytes);
    tampered[Math.floor(tampered.length / 2)] ^= 0x01;
    const signedFor = (/** @type {string} */ version) => key.sign(packageBytes, `timestamp:1 version:${version}`);
    const plainPath = (/** @type {string} */ p) => `${server.plainOrigin}${p}`;

    /** @type {{ name: string, serve: () => void, check: 'none' | 'update' | RegExp, download?: 'ok' | RegExp }[]} */
    const cases = [
      { name: '204', serve: () => server.route('/latest.json', { status: 204 }), check: 'none' },
      { name: 'the running version', serve: () => serveUpdate({ version: runningVersion }), check: 'none' },
      { name: 'a lower version', serve: () => serveUpdate({ version: '0.1.8' }), check: 'none' },
      { name: 'a higher version', serve: () => serveUpdate({}), check: 'update', download: 'ok' },
      { name: 'a legacy signature', check: 'update', download: 'ok',
        serve: () => serveUpdate({ signature: key.sign(packageBytes, `version:${newVersion}`, { legacy: true }) }) },
      { name: 'only the key without the package kind', serve: () => serveUpdate({ keyName: 'linux-x86_64' }),
        check: 'update', download: 'ok' },
      { name: 'a redirect to https', check: 'update', download: 'ok',
        serve: () => {
          serveUpdate({});
          server.route('/moved.json', { type: 'application/json', body: manifestOf({ version: newVersion,
            platforms: { [platformKey]: { url: server.url('/package.sh'), signature: signedFor(newVersion) } } }) });
          server.route('/latest.json', { redirect: server.url('/moved.json') });
        } },
      { name: 'two redirects to https, of the manifest and of the package', check: 'update', download: 'ok',
        serve: () => {
          serveUpdate({});
          server.route('/package-moved.sh', { redirect: server.url('/package-moved-again.sh') });
          server.route('/package-moved-again.sh', { redirect: server.url('/package.sh') });
          server.route('/first.json', { type: 'application/json', body: manifestOf({ version: newVersion,
            platforms: { [platformKey]: { url: server.url('/package-moved.sh'), signature: signedFor(newVersion) } } }) });
          server.route('/latest.json', { redirect: server.url('/moved-once.json') });
          server.route('/moved-once.json', { redirect: server.url('/first.json') });
        } },
      { name: 'a redirect loop', check: /redirects go round in a loop/,
        serve: () => {
          server.route('/latest.json', { redirect: server.url('/elsewhere.json') });
          server.route('/elsewhere.json', { redirect: server.url('/latest.json') });
        } },
      { name: 'a version followed by a line break', check: /is not a semantic version/,
        serve: () => serveUpdate({ version: '9.9.9\n', signature: signedFor(newVersion) }) },
      { name: 'no key for us', serve: () => serveUpdate({ keyName: 'windows-x86_64-nsis' }), check: /no package for/ },
      { name: 'a manifest that is no JSON', serve: () => server.route('/latest.json', { body: '<html>' }),
        check: /not a JSON object/ },
      { name: 'a manifest over the size limit', check: /more than the \d+ allowed/,
        serve: () => server.route('/latest.json', { body: Buffer.alloc(2 * 1024 * 1024, 0x20) }) },
      { name: 'a tampered byte', serve: () => serveUpdate({ bytes: tampered, signature: signedFor(newVersion) }),
        check: 'update', download: /does not match its signature/ },
      { name: 'another key', check: 'update', download: /signed with another key/,
        serve: () => serveUpdate({ signature: otherKey.sign(packageBytes, `version:${newVersion}`) }) },
      { name: 'a wrong version: token', serve: () => serveUpdate({ signature: signedFor('0.1.99') }),
        check: 'update', download: /signed for version 0\.1\.99/ },
      { name: 'a signature naming no version', serve: () => serveUpdate({ signature: key.sign(packageBytes, 'file:setup') }),
        check: 'update', download: /names no version/ },
      { name: 'a signature naming two versions', check: 'update', download: /more than one version/,
        serve: () => serveUpdate({ signature: key.sign(packageBytes, `version:0.1.8 version:${newVersion}`) }) },
      { name: 'a version longer than 64 characters', serve: () => serveUpdate({ version: `9.0.0-${'a'.repeat(59)}` }),
        check: /longer than 64/ },
      { name: 'a manifest that ends short of its length', check: /broke off|ended after/,
        serve: () => server.route('/latest.json', { type: 'application/json', missing: 100, body: manifestOf({
          version: newVersion, platforms: { [platformKey]: { url: server.url('/package.sh'), signature: signedFor(newVersion) } } }) }) },
      { name: 'a package that ends short of its length', check: 'update', download: /broke off|ended after/,
        serve: () => serveUpdate({ bytes: packageBytes.subarray(0, packageBytes.length - 4096),
          packageAnswer: { body: packageBytes.subarray(0, packageBytes.length - 4096), missing: 4096 },
          signature: signedFor(newVersion) }) },
      { name: 'a signature that does not decode', serve: () => serveUpdate({ signature: 'not*base64*at all' }),
        check: 'update', download: /not valid base64/ },
      { name: 'an http: redirect of the manifest', check: /only https is allowed/,
        serve: () => server.route('/latest.json', { redirect: plainPath('/latest.json') }) },
      { name: 'an http: redirect of the package', check: 'update', download: /only https is allowed/,
        serve: () => serveUpdate({ packageAnswer: { redirect: plainPath('/package.sh') } }) },
      { name: '500 on download', serve: () => serveUpdate({ packageAnswer: { status: 500 } }),
        check: 'update', download: /answered 500/ },
      { name: 'a stalled server', serve: () => server.route('/latest.json', { stall: true }), check: /no data for/ },
    ];

    for (const { name, serve, check, download } of cases) {
      server.clear();
      serve();
      const started = Date.now();
      const checked = await call('updater.check');
      if (check instanceof RegExp) {
        assert.equal(checked.ok, false, `${name}: the check should fail`);
        assert.match(checked.error, check, name);
      } else {
        assert.equal(checked.ok, true, `${name}: ${checked.error}`);
        assert.equal(checked.result === null, check === 'none', `${name}: ${JSON.stringify(checked.result)}`);
      }
      assert.ok(Date.now() - started < stallMs + 5000, `${name}: the check took ${Date.now() - started} ms`);
      if (download) {
        const { rid } = checked.result;
        const fetched = await call('updater.download', { rid });
        if (download === 'ok') {
          assert.equal(fetched.ok, true, `${name}: ${fetched.error}`);
          assert.equal(typeof fetched.result, 'number', name);
        } else {
          assert.equal(fetched.ok, false, `${name}: the download should fail`);
          assert.match(fetched.error, download, name);
          // Nothing was downloaded, so there is nothing to install.
          assert.equal((await call('updater.install', { rid, bytesRid: rid + 1 })).ok, false, name);
        }
        assert.equal((await call('resources.close', { rid })).ok, true, name);
      }
      assert.deepEqual(await leftOnDisk(), { temp: [], installed: [] }, name);
      assert.deepEqual(server.requests.filter((request) => request.scheme === 'http'), [], name);
    }
    // Handles are gone once released.
    assert.match((await call('resources.close', { rid: 1 })).error, /no resource/);
  });

  it('installs the update from the settings view: the old program ends with 0, the new one starts installed', async () => {
    const home = session.home.dirs.HOME;
    const installedDir = path.join(home, '.local/lib/vestralun-softphone');
    const installedProgram = path.join(installedDir, 'vestralun-softphone');
    // The user installed the program once with the release package.
    await runSetup(path.join(packageDir, path.basename(packageFile)), session.home.dirs);
    await writeFile(path.join(installedDir, 'marker'), 'installed before');

    const page = session.page;
    const updatesText = `document.querySelector('main.settings p.status')?.textContent ?? ''`;
    const press = (/** @type {string} */ text) => page.evaluate(`[...document.querySelectorAll('main.settings button')]
      .find((b) => b.textContent === ${JSON.stringify(text)}).click()`);
    await page.waitFor(`document.querySelector('.rail button[title="Stillingar"]') !== null`, 30000);
    await page.evaluate(`document.querySelector('.rail button[title="Stillingar"]').click()`);
    await page.waitFor(`[...document.querySelectorAll('main.settings h1')].some((h) => h.textContent === 'Uppfærslur')`);
    assert.equal(
      await page.evaluate(`[...document.querySelectorAll('main.settings dd')].at(-1).textContent`),
      runningVersion,
    );
    await shot(page, 'settings-updates-idle.png');

    // The longest version the updater takes, without a break opportunity: it wraps inside the panel.
    const longVersion = `9.0.0-${'a'.repeat(58)}`;
    server.clear();
    serveUpdate({ version: longVersion, packageAnswer: { status: 500 } });
    await press('Leita að uppfærslu');
    await page.waitFor(`${updatesText} === 'Útgáfa ${longVersion} er tiltæk.'`, 15000);
    await shot(page, 'settings-updates-long-version.png');
    assert.deepEqual(
      await page.evaluate(`(() => { const main = document.querySelector('main.settings');
        const status = main.querySelector('p.status').getBoundingClientRect();
        const button = [...main.querySelectorAll('button')].at(-1).getBoundingClientRect();
        return { overflow: main.scrollWidth > main.clientWidth, inside: status.right <= main.getBoundingClientRect().right,
          aboveTheButton: status.bottom <= button.top }; })()`),
      { overflow: false, inside: true, aboveTheButton: true },
    );
    await press('Setja upp núna');
    await page.waitFor(`${updatesText} === 'Ekki tókst að sækja uppfærslu.'`, 15000);

    // A package signed with another key: refused, the installed program untouched, nothing written.
    server.clear();
    serveUpdate({ signature: otherKey.sign(packageBytes, `version:${newVersion}`) });
    await press('Leita að uppfærslu');
    await page.waitFor(`${updatesText} === 'Útgáfa ${newVersion} er tiltæk.'`, 15000);
    await shot(page, 'settings-updates-available.png');
    await press('Setja upp núna');
    await page.waitFor(`${updatesText} === 'Ekki tókst að sækja uppfærslu.'`, 15000);
    await shot(page, 'settings-updates-failed.png');
    assert.equal(await readFile(path.join(installedDir, 'marker'), 'utf8'), 'installed before');
    assert.deepEqual((await leftOnDisk()).temp, []);
    assert.equal(session.shell.process.running, true);

    // The real package, signed with our key.
    server.clear();
    serveUpdate({});
    await press('Leita að uppfærslu');
    await page.waitFor(`${updatesText} === 'Útgáfa ${newVersion} er tiltæk.'`, 15000);
    await page.evaluate(`localStorage.setItem('softphone.e2e', 'written just before the installation')`);
    // Other media paused as for a call: the installation leaves it paused.
    assert.equal((await shellCall(page, 'pause_media', { paused: true })).ok, true);
    await players.waitForStatus(music, 'Paused', 10000);
    await press('Setja upp núna');
    const ended = await waitForExit(session.shell.process, 30000);
    assert.deepEqual(ended, { code: 0, signal: null }, session.shell.process.output);
    await holds(async () => (await players.status(music)) === 'Paused', 1000, 'the music left paused by the installation');

    const [newPid] = await eventually(async () => {
      const pids = await processesOf(installedProgram);
      return pids.length === 1 ? pids : undefined;
    }, 30000, 'the installed program runs');
    try {
      const target = await waitForPage(session.shell.port, (url) => url.startsWith('app://localhost/'), 30000);
      const started = await CdpSession.connect(target.webSocketDebuggerUrl);
      try {
        await waitForShellChannel(started);
        assert.deepEqual((await shellCall(started, 'app.version')).result, newVersion);
        assert.equal(await started.evaluate(`localStorage.getItem('softphone.e2e')`), 'written just before the installation');
        await started.waitFor(`document.querySelector('.rail button[title="Stillingar"]') !== null`, 30000);
        await started.evaluate(`document.querySelector('.rail button[title="Stillingar"]').click()`);
        await started.waitFor(`[...document.querySelectorAll('main.settings dd')].at(-1)?.textContent === '${newVersion}'`);
        await shot(started, 'settings-updates-after-install.png');
      } finally {
        started.close();
      }
      assert.deepEqual(await readdir(installedDir), ['vestralun-softphone']);
      const entry = await readFile(path.join(home, '.local/share/applications/is.vestralun.softphone.desktop'), 'utf8');
      assert.match(entry, new RegExp(`^X-Vestralun-Version=${newVersion.replaceAll('.', '\\.')}$`, 'm'));
      await eventually(async () => (await tempOf(newPid)).length === 0, 10000, 'the setup removes its folder');
      assert.equal(server.requests.filter((request) => request.path === '/package.sh').length, 1);
      assert.ok(server.requests.every((request) => request.scheme === 'https'));
    } finally {
      await endProcess(newPid);
    }
  });
});
