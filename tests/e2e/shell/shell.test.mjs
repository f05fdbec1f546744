// The real shell under Xvfb + openbox, driven over the DevTools protocol: embedded interface, secure context,
// WebRTC, the command bridge with its permission sets, the window lifecycle and the exit path.
import assert from 'node:assert/strict';
import { createHash, randomUUID } from 'node:crypto';
import { mkdir, mkdtemp, readdir, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';
import { startDisplay, xTool } from '../support/display.mjs';
import { freePort } from '../support/net.mjs';
import { repoRoot, screenshotsDir } from '../support/paths.mjs';
import { eventually } from '../support/poll.mjs';
import { signalProcess, waitForExit } from '../support/processes.mjs';
import { shellCall, shellEvents } from '../support/shell-bridge.mjs';
import { startShellSession } from '../support/shell-session.mjs';
import { programWindows } from '../support/x11.mjs';
import { launchShell, makeUserHome, testEngineFlags } from '../support/shell.mjs';
import { startTurn, turnCredentials } from '../../../testbed/lib/turn.mjs';

const distDir = path.join(repoRoot, 'build/interface-dist');
const { version } = JSON.parse(await readFile(path.join(repoRoot, 'package.json'), 'utf8'));
const { pbxHost } = JSON.parse(await readFile(path.join(repoRoot, 'build-settings.json'), 'utf8'));
const title = 'Vestralun sími';

const sha256 = (data) => createHash('sha256').update(data).digest('hex');

// Reads one of the page's own files the way the page itself can (fetch() of app:// is not supported by this
// engine); the bytes come back base64-encoded.
const readOwnFile = (session, file) =>
  session.evaluate(`new Promise((resolve, reject) => {
    const request = new XMLHttpRequest();
    request.open('GET', ${JSON.stringify(file)});
    request.responseType = 'arraybuffer';
    request.onload = () => {
      let text = '';
      for (const byte of new Uint8Array(request.response)) text += String.fromCharCode(byte);
      resolve({ type: request.getResponseHeader('content-type'), base64: btoa(text) });
    };
    request.onerror = () => reject(new Error('request failed'));
    request.send();
  })`);

describe('the shell, ended early or failing to start', () => {
  /** @type {Awaited<ReturnType<typeof startDisplay>>} */
  let screen;
  /** @type {Awaited<ReturnType<typeof makeUserHome>>} */
  let home;
  before(async () => {
    screen = await startDisplay();
    home = await makeUserHome();
  });
  after(async () => {
    await screen?.stop();
    await home?.remove();
  });

  it('ends with 0 on a SIGTERM that comes while it is still starting', async () => {
    const started = await launchShell({ displayEnv: screen.env, home });
    try {
      // As soon as the main window shows, before its page has loaded. (A signal inside the web engine's own start-up,
      // while the engine holds the signal handlers, is not covered.)
      await eventually(async () => (await programWindows(screen.env)).length > 0, 20000, 'the main window did not show');
      signalProcess(started.process, 'SIGTERM');
      assert.deepEqual(await waitForExit(started.process, 20000), { code: 0, signal: null }, started.process.output);
    } finally {
      await started.stop();
    }
  });

  it("ends with the fatal code, not an abort, on Qt's own fatal error", async () => {
    const started = await launchShell({ displayEnv: screen.env, home, env: { QT_QPA_PLATFORM: 'nowhere' } });
    try {
      assert.deepEqual(await waitForExit(started.process, 20000), { code: 7, signal: null });
      assert.match(started.process.output, /Qt platform plugin "nowhere"/);
    } finally {
      await started.stop();
    }
  });

  it('loads its page again after its first renderer fails to start and after a failed load', async () => {
    // The engine starts each renderer through this command: the first one ends at once, the next ones run.
    const folder = await mkdtemp(path.join(tmpdir(), 'vestralun-renderer-'));
    const prefix = path.join(folder, 'renderer');
    await writeFile(prefix, `#!/bin/sh\nmkdir '${folder}/failed' 2>/dev/null && exit 1\nexec "$@"\n`, { mode: 0o755 });
    const started = await launchShell({
      displayEnv: screen.env,
      home,
      engineFlags: [...testEngineFlags, `--renderer-cmd-prefix=${prefix}`],
    });
    // The interface's own view, whatever its sign-in does meanwhile; an error page is not on the app origin.
    const shown = (what) =>
      eventually(
        async () => {
          const candidate = await started.openPage(undefined, 2000).catch(() => undefined);
          if (!candidate) return undefined;
          if ((await candidate.evaluate(`document.querySelector('.app .rail') !== null`).catch(() => false)) === true)
            return candidate;
          candidate.close();
          return undefined;
        },
        30000,
        `the interface did not show after ${what}`,
      );
    try {
      const page = await shown('the first renderer failed');
      assert.deepEqual((await readdir(folder)).sort(), ['failed', 'renderer'], 'no renderer was failed');

      // The embedded files answer GET only: a form posted to the page's own address fails to load. The page may
      // still be settling from the reload, so the form is sent again until the failed load is seen.
      await eventually(
        async () => {
          await page
            .evaluate(`(() => {
              const form = Object.assign(document.createElement('form'), { method: 'post', action: '/index.html' });
              document.documentElement.append(form);
              setTimeout(() => form.submit());
            })()`)
            .catch(() => undefined);
          return /window "main": \S+ failed to load/.test(started.process.output);
        },
        10000,
        'no failed load',
      );
      assert.match(started.process.output, /window "main": app:\/\/localhost\/index\.html failed to load \(.*\); loading it again in \d+ ms/);
      const again = await shown('a failed load');
      assert.equal((await shellCall(again, 'app.version')).result, version);
      assert.ok(started.process.running);
    } finally {
      await started.stop();
      await rm(folder, { recursive: true, force: true });
    }
  });
});

describe('the shell', () => {
  /** @type {Awaited<ReturnType<typeof startShellSession>>} */
  let session;
  let screen;
  let shell;
  let page;
  const marker = randomUUID();

  before(async () => {
    session = await startShellSession({ env: { QT_LOGGING_RULES: 'qt.webenginecontext.info=true' } });
    ({ screen, shell, page } = session);
  });

  after(() => session?.stop());

  it('hands its browser switches to the engine', () => {
    for (const expected of [
      /autoplay-policy no-user-gesture-required/,
      /disable-background-timer-throttling/,
      /disable-renderer-backgrounding/,
      /disable-features \S*msWebOOUI,msPdfOOUI,msSmartScreenProtection/,
      /disable-features \S*WebRtcHideLocalIpsWithMdns/,
    ])
      assert.match(shell.process.output, expected);
  });

  it('shows the embedded interface in the main window, over no network', async () => {
    const requests = [];
    const stopListening = page.onEvent((method, params) => {
      if (method === 'Network.requestWillBeSent') requests.push(params.request.url);
    });
    await page.send('Network.enable');
    await page.send('Page.enable');
    const loaded = new Promise((resolve) => page.onEvent((method) => method === 'Page.loadEventFired' && resolve()));
    await page.send('Page.reload', { ignoreCache: true });
    await Promise.race([loaded, sleep(15000).then(() => assert.fail('the page did not load again'))]);
    stopListening();
    await page.send('Network.disable');

    assert.equal(await page.evaluate('location.href'), 'app://localhost/index.html');
    assert.equal(await page.evaluate('document.title'), title);
    // Only the document's own request is reported for sure; the files it loads are checked below.
    assert.ok(requests.includes('app://localhost/index.html'), `requests: ${requests}`);
    // The phone signs in at the PBX as soon as the main view is up; everything else is the embedded files (an
    // image the script holds as a data: address is reported as a request too, when it is drawn before the load ends).
    const pbx = `https://${pbxHost}/`;
    for (const url of requests.filter((url) => !url.startsWith(pbx))) assert.match(url, /^(app:\/\/localhost\/|data:)/);

    const assets = await readdir(path.join(distDir, 'assets'));
    const script = assets.find((name) => /^index-[\w-]{8}\.js$/.test(name));
    const styles = assets.find((name) => /^index-[\w-]{8}\.css$/.test(name));
    // The engine does not report every request of a custom scheme, so the document says what it loaded.
    await page.waitFor(`document.getElementById('root')?.childElementCount > 0`);
    assert.deepEqual(
      await page.evaluate(`({
        script: document.querySelector('script[type=module]')?.src,
        styles: document.querySelector('link[rel=stylesheet]')?.href,
        rules: document.styleSheets[0]?.cssRules.length > 0,
      })`),
      { script: `app://localhost/assets/${script}`, styles: `app://localhost/assets/${styles}`, rules: true },
    );
    for (const [file, type] of /** @type {[string, RegExp][]} */ ([
      ['index.html', /^text\/html/],
      [`assets/${script}`, /javascript/],
      [`assets/${styles}`, /^text\/css/],
      ['favicon.svg', /^image\/svg\+xml/],
    ])) {
      const served = await readOwnFile(page, `/${file}`);
      assert.match(served.type, type, file);
      assert.equal(sha256(Buffer.from(served.base64, 'base64')), sha256(await readFile(path.join(distDir, file))), file);
    }
  });

  it('is a secure context that knows its window label and has the bridge', async () => {
    assert.deepEqual(
      await page.evaluate(`({
        secure: isSecureContext,
        media: typeof navigator.mediaDevices?.getUserMedia,
        label: window.__shellWindow?.label,
        labelFixed: (() => { try { window.__shellWindow = { label: 'x' }; } catch {} return window.__shellWindow.label; })(),
        bridge: Boolean(window.qt && window.qt.webChannelTransport),
      })`),
      { secure: true, media: 'function', label: 'main', labelFixed: 'main', bridge: true },
    );
  });

  it('stays on its own origin and refuses every permission but the microphone', async () => {
    const refused = await page.evaluate(`(async () => {
      const frame = document.createElement('iframe');
      frame.src = 'https://pbx.invalid/frame';
      document.body.append(frame);
      await new Promise((resolve) => setTimeout(resolve, 1000));
      let frameUrl;
      try { frameUrl = frame.contentWindow.location.href; } catch { frameUrl = 'cross-origin'; }
      frame.remove();
      return { frameUrl, notifications: await Notification.requestPermission() };
    })()`);
    assert.equal(refused.frameUrl, 'about:blank');
    assert.equal(refused.notifications, 'denied');

    await page.evaluate(`location.href = 'https://pbx.invalid/elsewhere'`);
    // The refusals are written as the shell meets them: once the second is there, the page has stayed.
    const refusal = (target) => new RegExp(`window "main": navigation to https://pbx\\.invalid/${target} refused`);
    await eventually(() => refusal('elsewhere').test(shell.process.output), 15000, 'the navigation refused');
    assert.equal(await page.evaluate('location.href'), 'app://localhost/index.html');
    assert.match(shell.process.output, refusal('frame'));
  });

  it('offers WebRTC audio from the microphone with ICE candidates', async (t) => {
    // The test network has loopback only: candidates come from a real TURN server there, as off the office
    // network.
    const runDir = await mkdtemp(path.join(tmpdir(), 'vestralun-e2e-turn-'));
    const turn = await startTurn({ runDir, realm: 'e2e.test', port: await freePort() });
    t.after(async () => {
      await turn.child.stop();
      await rm(runDir, { recursive: true, force: true });
    });
    const { username, credential } = turnCredentials(turn.secret, 'e2e', 600);
    const iceServers = [{ urls: turn.url, username, credential }];
    const offer = await page.evaluate(
      `(async () => {
        const stream = await navigator.mediaDevices.getUserMedia({ audio: true });
        const connection = new RTCPeerConnection({ iceServers: ${JSON.stringify(iceServers)} });
        for (const track of stream.getTracks()) connection.addTrack(track, stream);
        await connection.setLocalDescription(await connection.createOffer());
        await new Promise((resolve) => {
          const done = () => connection.iceGatheringState === 'complete' && resolve();
          connection.addEventListener('icegatheringstatechange', done);
          done();
          setTimeout(resolve, 15000);
        });
        const sdp = connection.localDescription.sdp;
        const result = {
          tracks: stream.getAudioTracks().length,
          audio: /^m=audio /m.test(sdp),
          candidates: sdp.split(/\\r?\\n/).filter((line) => line.startsWith('a=candidate:')),
        };
        stream.getTracks().forEach((track) => track.stop());
        connection.close();
        return result;
      })()`,
      30000,
    );
    assert.equal(offer.tracks, 1);
    assert.ok(offer.audio);
    assert.ok(
      offer.candidates.some((line) => / 127\.0\.0\.1 \d+ typ relay /.test(line)),
      `no relay candidate in: ${offer.candidates.join(' | ')}`,
    );
    assert.ok(!offer.candidates.some((line) => /\.local /.test(line)), 'a candidate is hidden behind mDNS');
  });

  it('answers each bridge call once, with results, argument errors and refusals', async () => {
    /** @type {[string, object, object][]} */
    const cases = [
      ['app.version', {}, { ok: true, result: version }],
      ['app.name', {}, { ok: true, result: 'Vestralun Softphone' }],
      ['window.close', {}, { ok: false, error: 'window.close not allowed on window "main"' }],
      ['window.hide', {}, { ok: false, error: 'window.hide not allowed on window "main"' }],
      ['x', {}, { ok: false, error: 'Command x not found' }],
      ['show_main ', {}, { ok: false, error: 'Command show_main  not found' }],
      [
        'window.set_size',
        { width: 'wide', height: 640 },
        { ok: false, error: 'invalid args `width` for command `window.set_size`: invalid type: string "wide", expected f64' },
      ],
      [
        'event.listen',
        {},
        { ok: false, error: 'invalid args `event` for command `event.listen`: command event.listen missing required key event' },
      ],
    ];
    for (const [cmd, args, expected] of cases) {
      const { id, ...reply } = await shellCall(page, cmd, args);
      assert.equal(typeof id, 'number');
      assert.deepEqual(reply, expected, cmd);
    }
  });

  it('delivers an event emitted to a window by label, naming the window that sent it', async () => {
    assert.equal((await shellCall(page, 'event.listen', { event: 'e2e-ping' })).ok, true);
    const payload = { marker, list: [1, 'two', null] };
    const emitted = await shellCall(page, 'event.emit_to', { target: 'main', event: 'e2e-ping', payload });
    assert.deepEqual({ ...emitted, id: 0 }, { id: 0, ok: true, result: null });
    const broadcast = await shellCall(page, 'event.emit', { event: 'e2e-ping', payload: 2 });
    assert.deepEqual({ ...broadcast, id: 0 }, { id: 0, ok: true, result: null });
    const pings = async () => (await shellEvents(page)).filter(({ event }) => event === 'e2e-ping');
    await eventually(async () => (await pings()).length >= 2, 10000, 'the pings did not arrive').catch(() => {});
    assert.deepEqual(
      await pings(),
      [
        { event: 'e2e-ping', payload, sender: 'main' },
        { event: 'e2e-ping', payload: 2, sender: 'main' },
      ],
    );
  });

  it('resizes its own window in logical units and reports physical ones', async () => {
    const scale = (await shellCall(page, 'window.scale_factor')).result;
    assert.equal(typeof scale, 'number');
    const before = (await shellCall(page, 'window.inner_size')).result;
    assert.deepEqual(before, { width: Math.round(360 * scale), height: Math.round(640 * scale) });
    assert.equal((await shellCall(page, 'window.set_size', { width: 660, height: 640 })).ok, true);
    await page.waitFor(`window.innerWidth === 660`);
    assert.deepEqual((await shellCall(page, 'window.inner_size')).result, {
      width: Math.round(660 * scale),
      height: Math.round(640 * scale),
    });
    await shellCall(page, 'window.set_size', { width: 360, height: 640 });
    await page.waitFor(`window.innerWidth === 360`);
  });

  it('shows the main view in its window on the screen, as the screenshots keep it', async () => {
    await page.waitFor(`document.querySelector('.app .rail') !== null`);
    const { data } = await page.send('Page.captureScreenshot', { format: 'png' });
    await mkdir(screenshotsDir, { recursive: true });
    const pageShot = path.join(screenshotsDir, 'shell-main-page.png');
    await writeFile(pageShot, Buffer.from(data, 'base64'));
    const screenShot = await session.screenshot('shell-main-screen');

    // The page picture is the window's content at its size, drawn (not one flat colour).
    const describe = async (file, crop = []) =>
      (await xTool(screen.env, 'convert', [file, ...crop, '-format', '%w %h %k', 'info:'])).trim().split(' ').map(Number);
    const [width, height, colours] = await describe(pageShot);
    assert.deepEqual([width, height], await page.evaluate('[window.innerWidth, window.innerHeight]'));
    assert.ok(colours > 16, `the page picture has ${colours} colours`);
    // The same window, framed, is on the screen where the window manager put it.
    const [main] = await programWindows(screen.env);
    assert.ok(main?.mapped, 'the main window is not on the screen');
    const crop = ['-crop', `${main.width}x${main.height}+${main.x}+${main.y}`, '+repage'];
    const [, , onScreen] = await describe(screenShot, crop);
    assert.ok(onScreen > 16, `the window on the screen has ${onScreen} colours`);
  });

  it('ends with status 0 on SIGTERM and keeps local storage for the next start', async () => {
    await page.evaluate(`localStorage.setItem('e2e.marker', ${JSON.stringify(marker)})`);
    signalProcess(shell.process, 'SIGTERM');
    assert.deepEqual(await waitForExit(shell.process, 20000), { code: 0, signal: null });
    await session.relaunch();
    ({ shell, page } = session);
    assert.equal(await page.evaluate(`localStorage.getItem('e2e.marker')`), marker);
  });

  it('reloads the page after a renderer crash, so the interface runs again, and ends with status 0 on SIGHUP', async () => {
    await page.send('Page.crash').catch(() => {});
    await eventually(() => /window "main": renderer process crashed/.test(shell.process.output), 10000, 'no crash report').catch(
      () => {},
    );
    assert.match(shell.process.output, /window "main": renderer process crashed \(exit code -?\d+\); reloading in 500 ms/);
    assert.ok(shell.process.running);
    // A new renderer shows the interface again, with its bridge.
    const reloaded = await eventually(
      async () => {
        const candidate = await shell.openPage(undefined, 2000);
        if ((await candidate.evaluate(`document.querySelector('.app .rail') !== null`)) === true) return candidate;
        candidate.close();
        return undefined;
      },
      20000,
      'the interface did not come back after the crash',
    );
    assert.equal((await shellCall(reloaded, 'app.version')).result, version);

    signalProcess(shell.process, 'SIGHUP');
    assert.deepEqual(await waitForExit(shell.process, 20000), { code: 0, signal: null });
  });
});
