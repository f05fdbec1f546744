// A bare SIP page for comparison: only the SIP library the program uses, registering one account over the PBX's
// WebSocket, in Debian's Chromium as an --app window. Served on loopback, bundled with esbuild.
import { build } from 'esbuild';
import { mkdtempSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromiumArgs, prepareChromiumProfile } from '../../testbed/far-end/index.mjs';
import { startProcess, stopProcessGroup } from '../../tests/e2e/support/processes.mjs';

const pageSource = `
import { UA, WebSocketInterface } from 'jssip';
const account = JSON.parse(document.getElementById('account').textContent);
const ua = new UA({
  sockets: [new WebSocketInterface(account.wsUrl)],
  uri: 'sip:' + account.extension + '@' + account.domain,
  password: account.password,
  register: true,
});
ua.on('registered', () => (document.title = 'registered'));
ua.start();
`;

/** What the page does with an incoming call when asked to answer: take it, and play the caller in an audio element. */
const answerSource = `
const audio = document.body.appendChild(document.createElement('audio'));
audio.autoplay = true;
ua.on('newRTCSession', ({ session, originator }) => {
  if (originator !== 'remote') return;
  session.on('peerconnection', ({ peerconnection }) =>
    peerconnection.addEventListener('track', (event) => {
      audio.srcObject = event.streams[0];
      audio.play();
    }),
  );
  session.on('confirmed', () => (document.title = 'in call'));
  session.on('ended', () => (document.title = 'registered'));
  session.answer({ mediaConstraints: { audio: true, video: false } });
});
`;

/**
 * Serves the page for `account` ({ wsUrl, extension, domain, password }); `launch()` opens it in an app window, with
 * `env` beside the display's. With `answerCalls` it answers every incoming call and plays the caller.
 */
export async function startBareSipPage(testbed, account, displayEnv, { answerCalls = false } = {}) {
  const result = await build({
    stdin: { contents: pageSource + (answerCalls ? answerSource : ''), resolveDir: fileURLToPath(new URL('../..', import.meta.url)), loader: 'js' },
    bundle: true,
    format: 'esm',
    target: 'chrome102',
    minify: true,
    write: false,
    logLevel: 'silent',
  });
  const html =
    '<!doctype html><meta charset="utf-8"><title>bare</title>' +
    `<script type="application/json" id="account">${JSON.stringify(account)}</script>` +
    `<script type="module">${result.outputFiles[0].text}</script>`;
  const server = createServer((request, response) => {
    response.writeHead(200, { 'content-type': 'text/html' });
    response.end(html);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const url = `http://127.0.0.1:${server.address().port}/`;
  const userData = mkdtempSync(join(tmpdir(), 'bench-bare-sip-'));
  prepareChromiumProfile(userData);
  let browser;
  return {
    /** Starts Chromium with the page as an app window; resolves with Date.now() just before the spawn. */
    async launch() {
      await browser?.stop();
      const args = chromiumArgs(testbed).filter((a) => !a.startsWith('--headless'));
      const startedAt = Date.now();
      const process_ = startProcess(
        '/usr/bin/chromium',
        [...args, '--ignore-certificate-errors', `--user-data-dir=${userData}`, `--app=${url}`],
        { env: displayEnv, name: 'chromium' },
      );
      browser = { stop: () => stopProcessGroup(process_), pid: process_.child.pid };
      return startedAt;
    },
    /** The process id of the browser now running, to measure it and what it started. */
    pid: () => browser?.pid,
    async stopBrowser() {
      await browser?.stop();
      browser = undefined;
    },
    async close() {
      await browser?.stop();
      await new Promise((resolve) => server.close(resolve));
      rmSync(userData, { recursive: true, force: true });
    },
  };
}
