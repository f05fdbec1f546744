// Provisioning in Chromium against the test PBX: the main window's sign-in (document loaded, the last document
// kept, the manual fall-back), the watchdog with a shortened clock, and the media path (TURN entry, renewal before
// expiry, one sign-in again after a refusal, a call relayed through TURN). Outside the shell the sign-in window is
// skipped, so a session is a cookie set in the browser, as the sign-in page would leave it.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdir, readFile } from 'node:fs/promises';
import { createServer } from 'node:http';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { promisify } from 'node:util';
import { launchFarEnds } from '../../../testbed/far-end/index.mjs';
import { startTestbed } from '../../../testbed/index.mjs';
import { launchBrowser, openHarness, servePage, until } from '../support/phone-harness.mjs';
import { artifactsDir, repoRoot } from '../support/shell.mjs';

const run = promisify(execFile);
const screenshots = path.join(artifactsDir, 'screenshots');

/** Serves the built interface (the files the shell embeds) on 127.0.0.1. */
async function serveInterface() {
  const root = path.join(repoRoot, 'build/interface-dist');
  const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.svg': 'image/svg+xml' };
  const server = createServer(async (request, response) => {
    const wanted = path.normalize(new URL(request.url, 'http://x').pathname).replace(/^\/+/, '');
    const file = path.join(root, wanted === '' ? 'index.html' : wanted);
    const body = await readFile(file).catch(() => readFile(path.join(root, 'index.html')));
    response.writeHead(200, { 'content-type': types[path.extname(file)] ?? 'application/octet-stream' });
    response.end(body);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(undefined)));
  return { url: `http://127.0.0.1:${/** @type {import('node:net').AddressInfo} */ (server.address()).port}/`, close: () => new Promise((r) => server.close(r)) };
}

describe('provisioning in the browser', () => {
  let server;
  let testbed;
  let browser;
  let farEnds;
  const pages = [];

  let app;

  before(async () => {
    server = await servePage(new URL('./page.ts', import.meta.url).href);
    app = await serveInterface();
    testbed = await startTestbed({ allowedOrigins: [new URL(server.url).origin, new URL(app.url).origin] });
    browser = await launchBrowser(testbed);
    farEnds = await launchFarEnds(testbed);
  });

  after(async () => {
    await farEnds?.close();
    await browser?.close();
    await server?.close();
    await app?.close();
    await testbed?.stop();
  });

  /** The page's uncaught errors and unhandled rejections, and its log lines, of the latest fresh page. */
  let pageErrors = [];
  let logLines = [];

  /** A fresh page (a fresh main window) with `login` signed in, or nobody; `query` e.g. "?relayOnly". */
  async function freshPage(login, query = '') {
    for (const old of pages.splice(0)) await old.close();
    await browser.context.clearCookies();
    if (login) await browser.context.addCookies([testbed.createSession(login)]);
    const { page, errors } = await openHarness(browser, server.url, query);
    pageErrors = errors;
    logLines = [];
    page.on('console', (message) => logLines.push(message.text()));
    pages.push(page);
    return page;
  }
  const state = (page) => page.evaluate(() => window.T.state());
  const waitState = (page, what, test, ms = 15000) => until(what, () => state(page), test, ms);
  const configRequests = () => testbed.control.requests('config').length;

  it('a signed-in user: signing in, loading, then registered with the document\'s account', async () => {
    const page = await freshPage('anna');
    await page.evaluate(() => window.T.start());
    const done = await waitState(page, 'registered', (s) => s.registration === 'registered');
    assert.deepEqual(done.stages, ['signing-in', 'loading', 'auto']);
    assert.deepEqual(done.account, { extension: testbed.configFor('anna').sip.extension, login: 'anna' });
    assert.equal(done.settingsShown, 0);
  });

  it('the configuration service down: a later sign-in keeps the last document, a first one goes manual', async () => {
    const page = await freshPage('anna');
    await page.evaluate(() => window.T.start());
    await waitState(page, 'registered', (s) => s.registration === 'registered');
    testbed.control.set('config', { status: 503 });
    try {
      await page.evaluate(() => window.T.signInAgain());
      const kept = await waitState(page, 'back in auto', (s) => s.inFlight === 0 && s.stage === 'auto');
      assert.deepEqual(kept.stages, ['signing-in', 'loading', 'auto', 'signing-in', 'loading', 'auto']);
      assert.equal(kept.account.login, 'anna');
      assert.equal(kept.registration, 'registered');

      const first = await freshPage('anna');
      await first.evaluate(() => window.T.start());
      const manual = await waitState(first, 'manual', (s) => s.inFlight === 0 && s.stage === 'manual');
      assert.deepEqual(manual.stages, ['signing-in', 'loading', 'manual']);
      assert.equal(manual.account, undefined);
      assert.equal(manual.settingsShown, 1);
      assert.equal(manual.registration, 'offline');
    } finally {
      testbed.control.clear('config');
    }
  });

  it('the watchdog signs in again, quietly, once the PBX has been gone past its threshold', async () => {
    const page = await freshPage('anna');
    // The test's clock: a tick every 250 ms, a sign-in after 2 s without registration.
    await page.evaluate(() => window.T.start({ periodMs: 250, thresholdMs: 2000 }));
    await waitState(page, 'registered', (s) => s.registration === 'registered');
    const before = configRequests();
    testbed.control.set('ws', { status: 503 });
    try {
      await page.evaluate(() => window.T.cutConnections());
      await waitState(page, 'unregistered', (s) => s.registration !== 'registered', 5000);
      const lost = Date.now();
      await until('a quiet sign-in', configRequests, (n) => n > before, 8000);
      const waited = Date.now() - lost;
      assert.ok(waited >= 1700, `signed in again after ${waited} ms`);
      const during = await state(page);
      assert.deepEqual(during.stages, ['signing-in', 'loading', 'auto'], 'a quiet sign-in leaves the stage alone');
    } finally {
      testbed.control.clear('ws');
    }
    await waitState(page, 'registered again', (s) => s.registration === 'registered', 20000);
    await page.evaluate(() => window.T.stop());
  });

  describe('answers of the wrong shape from the configuration service', () => {
    const withDocument = async (transform, body) => {
      testbed.setConfigTransform(transform);
      try {
        await body();
      } finally {
        testbed.setConfigTransform(null);
      }
    };

    for (const [name, answer] of /** @type {[string, unknown][]} */ ([
      ['a list', []],
      ['an object without an account', { contacts: [] }],
      ['an account that is text', { sip: 'wss://pbx.test:8443/ws', directory: [] }],
    ])) {
      it(`${name} is a failed load, with its reason in the log: a first sign-in goes manual`, async () => {
        await withDocument(
          () => answer,
          async () => {
            const page = await freshPage('anna');
            await page.evaluate(() => window.T.start());
            const manual = await waitState(page, 'manual', (s) => s.inFlight === 0 && s.stage === 'manual');
            assert.deepEqual(manual.stages, ['signing-in', 'loading', 'manual']);
            assert.equal(manual.settingsShown, 1);
            assert.ok(logLines.some((line) => /configuration not loaded.*not a configuration document/.test(line)));
            assert.deepEqual(pageErrors, []);
          },
        );
      });
    }

    it('colleagues of the wrong type are dropped one by one; the others keep their line state', async () => {
      const directory = [
        null,
        { name: 'Bjarni Þórsson', extension: 1002, softphone: 1102 },
        'Guðrún',
        { name: 'Daði Ævarsson', extension: '1004', softphone: '1104' },
        { name: 'Enginn', extension: { number: '1005' } },
      ];
      await withDocument(
        (document) => ({ ...document, directory }),
        async () => {
          const page = await freshPage('anna');
          await page.evaluate(() => window.T.start());
          const seen = await waitState(page, 'both line states', (s) => Object.keys(s.presence).length === 2);
          assert.deepEqual(Object.keys(seen.presence).sort(), ['1002', '1004']);
          assert.equal(logLines.filter((line) => /directory entry \d+ dropped/.test(line)).length, 3);
          const subscribed = testbed
            .sipTrace()
            .filter((m) => m.dir === 'in' && /^SUBSCRIBE sip:(\d+)@/.test(m.text))
            .map((m) => m.text.match(/^SUBSCRIBE sip:(\d+)@/)[1]);
          for (const number of ['1002', '1102', '1004', '1104']) assert.ok(subscribed.includes(number), number);
          assert.deepEqual(pageErrors, []);
          await page.evaluate(() => window.T.stop());
        },
      );
    });

    const noRoute = 'Ekki tókst að finna leið fyrir hljóð símtalsins';
    for (const [name, turn] of /** @type {[string, (turn: object) => unknown][]} */ ([
      ['addresses given as a number', (turn) => ({ ...turn, urls: 3478 })],
      ['an empty list of addresses', (turn) => ({ ...turn, urls: [] })],
      ['addresses given as null', (turn) => ({ ...turn, urls: null })],
      ['a script address', (turn) => ({ ...turn, urls: 'javascript:alert(1)' })],
      ['a turn of null', () => null],
      ['a turn given as text', (turn) => turn.urls],
    ])) {
      it(`with ${name} off the office network the media path fails with its message`, async () => {
        await withDocument(
          (document) => ({ ...document, turn: turn(document.turn) }),
          async () => {
            const page = await freshPage('anna');
            const run = await page.evaluate(() => window.T.iceServers().then(JSON.stringify, (error) => error.message));
            assert.equal(run, noRoute);
            assert.deepEqual(pageErrors, []);
          },
        );
      });
    }

    it('with no usable TURN entry off the office network a call fails at once, saying so, and nothing is sent', async () => {
      const bjarni = await farEnds.register('1002', { incoming: { mode: 'answer' } });
      await withDocument(
        (document) => ({ ...document, turn: null }),
        async () => {
          try {
            const page = await freshPage('anna');
            await page.evaluate(() => window.T.start());
            await waitState(page, 'registered', (s) => s.registration === 'registered');
            const since = await bjarni.nextSeq();
            await page.evaluate(() => window.T.call('1002'));
            const failed = await waitState(page, 'the call failed', (s) => s.error !== undefined);
            assert.deepEqual([failed.call, failed.error, failed.records], ['idle', noRoute, 0]);
            // The run failed before the INVITE was made: the far end heard of nothing.
            const events = (await bjarni.events()).filter((event) => event.seq >= since);
            assert.deepEqual(events.map((event) => event.type), []);
            assert.deepEqual(pageErrors, []);
            await page.evaluate(() => window.T.stop());
          } finally {
            await bjarni.stop();
          }
        },
      );
    });
  });

  describe('the media path', () => {
    const nowSeconds = () => Math.floor(Date.now() / 1000);

    it('outside the shell: the one TURN entry, no configuration request while it has time left', async () => {
      const page = await freshPage('anna');
      const turn = { ...testbed.configFor('anna').turn, expiresAt: nowSeconds() + 3600 };
      await page.evaluate((t) => window.T.makeProvider({ turn: t }), turn);
      const before = configRequests();
      const entries = await page.evaluate(() => window.T.runProvider());
      assert.deepEqual(entries, [{ urls: turn.urls, username: turn.username, credential: turn.credential }]);
      assert.equal(configRequests(), before);
    });

    it('credentials with less than 300 s left are renewed first, and the renewal serves the next call', async () => {
      const page = await freshPage('anna');
      const stale = { ...testbed.configFor('anna').turn, username: 'stale', expiresAt: nowSeconds() + 299 };
      await page.evaluate((t) => window.T.makeProvider({ turn: t }), stale);
      const before = configRequests();
      const [entry] = await page.evaluate(() => window.T.runProvider());
      assert.notEqual(entry.username, 'stale');
      assert.match(entry.username, /^\d+:anna$/);
      await page.evaluate(() => window.T.runProvider());
      assert.equal(configRequests(), before + 1);
    });

    for (const [name, times, outcome] of /** @type {[string, number, string][]} */ ([
      ['a refused renewal is asked once more after signing in again', 1, 'renewed'],
      [
        'a renewal refused twice fails the run, in Icelandic',
        2,
        'Ekki tókst að finna leið fyrir hljóð símtalsins (config service answered 401)',
      ],
    ])) {
      it(name, async () => {
        const page = await freshPage('anna');
        const stale = { urls: 'turn:x', username: 'stale', credential: 'c', expiresAt: 0 };
        await page.evaluate((turn) => window.T.makeProvider({ turn }), stale);
        testbed.control.set('config', { status: 401, body: { error: 'no_session' }, times });
        const before = configRequests();
        const result = await page.evaluate(() =>
          window.T.runProvider().then(
            ([entry]) => (entry.username === 'stale' ? 'stale' : 'renewed'),
            (error) => `${error.message} (${error.cause?.message})`,
          ),
        );
        testbed.control.clear('config');
        assert.equal(result, outcome);
        assert.equal(configRequests(), before + 2);
      });
    }

    it('a call with the TURN entry relays its audio both ways', async () => {
      const bjarni = await farEnds.register('1002', { incoming: { mode: 'answer' } });
      try {
        const page = await freshPage('anna', '?relayOnly');
        await page.evaluate(() => window.T.start());
        await waitState(page, 'registered', (s) => s.registration === 'registered');
        const since = await bjarni.nextSeq();
        await page.evaluate(() => window.T.call('1002'));
        const incoming = await bjarni.waitForIncoming({ since });
        const media = await until(
          'relayed audio',
          () => page.evaluate(() => window.T.media()),
          (m) => m?.connectionState === 'connected' && m.packetsReceived > 20 && m.packetsSent > 20,
          15000,
        );
        assert.equal(media.iceServers.length, 1);
        assert.match(String(media.iceServers[0].urls), /^turn:/);
        assert.equal(media.pair.local, 'relay');
        assert.ok((await page.evaluate(() => window.T.heard(1000))) > 0, 'silence came through the relay');
        await bjarni.expectAudio(incoming.id);
        await page.evaluate(() => window.T.hangup());
      } finally {
        await bjarni.stop();
      }
    });
  });

  describe('the manual account, in the interface', () => {
    const typedWrong = 'wrong-typed-pw-4471';
    const marker = 'Merki-7f3c';
    let page;

    const button = (name) => page.getByRole('button', { name, exact: true });
    const status = () => page.locator('main.settings p.status').textContent();
    const openSettings = () => page.locator('nav.rail button[title="Stillingar"]').click();
    const shot = (name) => page.screenshot({ path: path.join(screenshots, `chromium-account-${name}.png`) });
    /** Contacts the PBX holds for a number (earlier tests' closed pages may have left some). */
    const contactsOf = async (number) => {
      const aor = new RegExp(`AoR: ${number}(@\\S+)?\\s*$`, 'm');
      const section = (await testbed.rpc('ul.dump')).split(/(?=AoR: )/).find((part) => aor.test(part)) ?? '';
      return (section.match(/Contact: /g) ?? []).length;
    };

    before(async () => {
      await mkdir(screenshots, { recursive: true });
      for (const old of pages.splice(0)) await old.close();
      await browser.context.clearCookies();
      page = await browser.context.newPage();
      await page.setViewportSize({ width: 360, height: 640 });
      pages.push(page);
    });

    it('with no configuration the settings view opens with the form; a wrong password shows the refusal', async () => {
      await page.goto(app.url);
      await page.locator('main.settings p.notice').waitFor({ timeout: 20000 });
      assert.equal(await page.getByLabel('Símstöð').inputValue(), testbed.urls.ws);
      assert.equal(await button('Tengjast').isDisabled(), true);
      await shot('manual');
      await page.getByLabel('Innanhússnúmer').fill('1101');
      await page.getByLabel('Nafn').fill(marker);
      await page.getByLabel('Lykilorð').fill(typedWrong);
      await button('Tengjast').click();
      await page.locator('main.settings').waitFor({ state: 'detached', timeout: 5000 });
      await openSettings();
      await until('the refusal', status, (text) => text === 'Símstöðin hafnaði innskráningu', 15000);
      assert.equal(await page.getByLabel('Lykilorð').inputValue(), '', 'the password outlived the view');
      assert.equal(await button('Tengjast').isDisabled(), true);
      await shot('refused');
    });

    it('the right password registers; "Aftengjast" un-registers at the PBX', async () => {
      const before = await contactsOf('1101');
      await page.getByLabel('Lykilorð').fill(testbed.configFor('anna').sip.password);
      await button('Tengjast').click();
      await until('registered at the PBX', () => contactsOf('1101'), (n) => n === before + 1, 15000);
      await openSettings();
      await until('ready', status, (text) => text === 'Tilbúið', 15000);
      await shot('connected');
      await button('Aftengjast').click();
      await until('unregistered at the PBX', () => contactsOf('1101'), (n) => n === before, 15000);
      await until('offline', status, (text) => text === 'Ótengt', 15000);
      await button('Tengjast').waitFor({ timeout: 5000 });
      const unregister = testbed
        .sipTrace()
        .filter((m) => m.dir === 'in' && /^REGISTER /.test(m.text) && /^From:[^\r\n]*sip:1101@/im.test(m.text));
      assert.match(unregister.at(-1).text, /^Expires:\s*0\b|;expires=0\b/im);
    });

    it('the typed passwords are nowhere in the profile folder on disk', async () => {
      await page.close();
      pages.length = 0;
      // Closing the browser writes out local storage and everything else it keeps.
      await browser.context.close();
      const grep = async (text) =>
        run('grep', ['-rlaF', text, browser.userData]).then(
          ({ stdout }) => stdout.trim().split('\n'),
          (error) => (error.code === 1 ? [] : Promise.reject(error)),
        );
      assert.notDeepEqual(await grep(marker), [], 'the stored settings were not found, so the search proves nothing');
      assert.deepEqual(await grep(typedWrong), []);
      assert.deepEqual(await grep(testbed.configFor('anna').sip.password), []);
    });
  });
});
