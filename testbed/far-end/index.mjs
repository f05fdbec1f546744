// Far-end callers: sip.js phones in pages of one Debian Chromium driven by
// playwright-core. Each FarEnd registers one number of the test bed and is
// scripted from Node; every wait is bounded.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import * as esbuild from 'esbuild';
import { chromium } from 'playwright-core';
import { findAccount } from '../lib/users.mjs';

const pageOrigin = 'https://far-end.test';
const defaultTimeoutMs = 10000;

let bundle;
async function pageBundle() {
  bundle ??= (async () => {
    const result = await esbuild.build({
      entryPoints: [fileURLToPath(new URL('./page.mjs', import.meta.url))],
      bundle: true,
      format: 'iife',
      platform: 'browser',
      write: false,
      logLevel: 'silent',
    });
    // no esbuild service process may outlive the build
    await esbuild.stop();
    return result.outputFiles[0].text;
  })();
  return bundle;
}

// Without a test bed (pages that never reach the PBX) the PBX host is left unmapped.
export function chromiumArgs(testbed) {
  return [
    '--headless=new',
    '--no-sandbox',
    '--disable-gpu',
    '--disable-quic',
    '--no-first-run',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
    '--disable-breakpad',
    '--use-fake-ui-for-media-stream',
    '--use-fake-device-for-media-stream',
    '--allow-loopback-in-peer-connection',
    '--autoplay-policy=no-user-gesture-required',
    // pages of other origins talk to the PBX on 127.0.0.1; Chromium would block that as local-network access
    '--disable-features=LocalNetworkAccessChecks',
    ...(testbed ? [`--host-resolver-rules=MAP ${testbed.hostname} 127.0.0.1`] : []),
  ];
}

// A fresh Chromium profile that sends SameSite=None cookies cross-site, as the
// desktop program's web view does (the browser's default blocks them).
export function prepareChromiumProfile(userDataDir) {
  mkdirSync(join(userDataDir, 'Default'), { recursive: true });
  const prefs = { profile: { cookie_controls_mode: 0, block_third_party_cookies: false } };
  writeFileSync(join(userDataDir, 'Default', 'Preferences'), JSON.stringify(prefs));
}

// options: { relayOnly } makes every far-end send its media through the test
// bed's TURN server only (used by the desktop demo, so media stays on loopback).
export async function launchFarEnds(testbed, { relayOnly = false } = {}) {
  const userDataDir = mkdtempSync(join(tmpdir(), 'vestralun-far-ends-'));
  prepareChromiumProfile(userDataDir);
  const context = await chromium.launchPersistentContext(userDataDir, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: chromiumArgs(testbed),
    ignoreHTTPSErrors: true,
    // Long enough for a loaded CI machine.
    timeout: 60000,
  });
  const html = '<!doctype html><meta charset="utf-8"><title>far end</title><script src="/far-end.js"></script>';
  const script = await pageBundle();
  await context.route(`${pageOrigin}/**`, (route) => {
    const path = new URL(route.request().url()).pathname;
    if (path === '/far-end.js') return route.fulfill({ contentType: 'text/javascript', body: script });
    return route.fulfill({ contentType: 'text/html', body: html });
  });
  const farEnds = [];
  let closed = false;

  return {
    context,

    // Registers `number` (a colleague's extension or softphone number, or a caller's number).
    // options: { incoming: policy (see FarEnd.setIncoming), password, displayName, wsUrl, relayOnly, noCandidates }
    // noCandidates: the far end's offers and answers carry no ICE candidate at all (relay only, with no relay to
    // use), so a call's media can never connect and the engine at the other end never reports it as failed.
    async register(number, options = {}) {
      const account = findAccount(testbed.users, number);
      if (!account && !options.password) throw new Error(`no test account ${number}`);
      const page = await context.newPage();
      const farEnd = new FarEnd(number, page);
      farEnds.push(farEnd);
      page.on('pageerror', (e) => farEnd.pageErrors.push(e.message));
      await page.goto(`${pageOrigin}/${number}`);
      const useRelay = options.relayOnly ?? relayOnly;
      let pcConfig = { iceServers: [] };
      if (options.noCandidates) pcConfig = { iceServers: [], iceTransportPolicy: 'relay' };
      else if (useRelay) {
        const login = account?.login ?? `caller-${number}`;
        const { username, credential } = testbed.turnCredentials(login);
        pcConfig = { iceServers: [{ urls: testbed.urls.turn, username, credential }], iceTransportPolicy: 'relay' };
      }
      await page.evaluate((o) => window.FE.start(o), {
        wsUrl: options.wsUrl ?? testbed.urls.ws,
        number,
        domain: testbed.domain,
        password: options.password ?? account.password,
        displayName: options.displayName ?? account?.name ?? '',
        pcConfig,
      });
      if (options.incoming) await farEnd.setIncoming(options.incoming);
      if (options.expectFailure) return farEnd;
      try {
        await farEnd.waitFor('registered', {}, { timeoutMs: 60000 });
      } catch (error) {
        throw new Error(`${error.message}\n${await farEnd.wireSummary()}`);
      }
      return farEnd;
    },

    async close() {
      if (closed) return;
      closed = true;
      await Promise.all(farEnds.map((f) => f.stop().catch(() => {})));
      await context.close().catch(() => {});
      rmSync(userDataDir, { recursive: true, force: true });
    },
  };
}

function matches(event, filter) {
  if (typeof filter === 'function') return filter(event);
  return Object.entries(filter).every(([k, v]) => event[k] === v);
}

export class FarEnd {
  constructor(number, page) {
    this.number = number;
    this.page = page;
    this.pageErrors = [];
  }

  #fe(method, ...args) {
    return this.page.evaluate(([m, a]) => window.FE[m](...a), [method, args]);
  }

  events() {
    return this.page.evaluate(() => window.FE.events);
  }

  // The SIP messages this phone sent and received: [{ time, dir: 'in'|'out', text }].
  trace() {
    return this.page.evaluate(() => window.FE.trace);
  }

  // The first lines of the last SIP messages this phone sent and received, for a failure message.
  async wireSummary(count = 12) {
    const trace = await this.trace().catch((error) => [{ time: 0, dir: 'page', text: `(no trace: ${error.message})` }]);
    const lines = trace.slice(-count).map(({ time, dir, text }) => `${new Date(time).toISOString()} ${dir} ${text.split('\r\n')[0]}`);
    return `far end ${this.number} on the wire, last ${lines.length} messages:\n${lines.join('\n')}`;
  }

  // The first event of `type` matching `filter` (an object of fields or a function),
  // with sequence number >= `since`. Throws after `timeoutMs`.
  async waitFor(type, filter = {}, { timeoutMs = defaultTimeoutMs, since = 0 } = {}) {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      const events = await this.events();
      const hit = events.find((e) => e.seq >= since && e.type === type && matches(e, filter));
      if (hit) return hit;
      if (Date.now() > deadline) {
        const recent = events.slice(-12).map((e) => `${e.type}${e.id ? ` ${e.id}` : ''}${e.status ? ` ${e.status}` : ''}`);
        throw new Error(`far end ${this.number}: no "${type}" event within ${timeoutMs} ms; last events: ${recent.join(', ')}`);
      }
      await new Promise((r) => setTimeout(r, 50));
    }
  }

  async nextSeq() {
    return (await this.events()).length;
  }

  // policy: { mode: 'manual' | 'answer' | 'early' | 'ring' | 'reject', delayMs, answerAfterMs (early),
  //           frequency (early tone, Hz), status (reject), hangupAfterMs (ring), talkMs (hang up
  //           an answered call after this long) }
  setIncoming(policy) {
    return this.#fe('setIncoming', policy);
  }

  // Returns the call id; options: { headers: ['Name: value'], talkMs (hang up this long after the answer) }
  call(target, options = {}) {
    return this.#fe('call', String(target), options);
  }

  answer(id) {
    return this.#fe('answer', id);
  }

  early(id, frequency) {
    return this.#fe('early', id, frequency);
  }

  accept(id) {
    return this.#fe('accept', id);
  }

  reject(id, status) {
    return this.#fe('reject', id, status);
  }

  hangup(id) {
    return this.#fe('hangup', id);
  }

  hold(id) {
    return this.#fe('hold', id);
  }

  unhold(id) {
    return this.#fe('unhold', id);
  }

  dtmf(id, tones, transportType = 'INFO') {
    return this.#fe('dtmf', id, tones, transportType);
  }

  // target: a number (blind transfer) or the id of another call of this phone (attended, with Replaces).
  refer(id, target) {
    return this.#fe('refer', id, String(target));
  }

  subscribeDialog(target, expires) {
    return this.#fe('subscribeDialog', String(target), expires);
  }

  unsubscribe(subId) {
    return this.#fe('unsubscribe', subId);
  }

  dropMedia(id) {
    return this.#fe('dropMedia', id);
  }

  stats(id) {
    return this.#fe('stats', id);
  }

  calls() {
    return this.#fe('calls');
  }

  // Waits for an incoming call (optionally from `from`) and returns its event.
  /** @param {{ from?: string | number, since?: number, timeoutMs?: number }} [options] */
  async waitForIncoming({ from, since = 0, timeoutMs } = {}) {
    return this.waitFor('incoming', (e) => from === undefined || e.from === String(from), { since, timeoutMs });
  }

  // Directed pickup of the call ringing at `number`: dial **<number>, which the
  // PBX connects to that call's caller. Returns the id of the answered call.
  async pickup(number, { timeoutMs = defaultTimeoutMs } = {}) {
    const since = await this.nextSeq();
    const id = await this.call(`**${number}`);
    await this.waitFor('confirmed', { id }, { since, timeoutMs });
    return id;
  }

  // Puts this phone in a queue of the test bed as a waiting caller. A pull makes
  // it call the puller with X-Softphone-Pull: <id>; `pulled` resolves to that call's id.
  /**
   * @param {any} testbed
   * @param {string | number} queue a queue id as the queue service gives it (text or number)
   * @param {{ name?: string, number?: string, waitedSeconds?: number, id?: string }} [options]
   */
  waitInQueue(testbed, queue, { name, number = this.number, waitedSeconds, id } = {}) {
    let delivered;
    const pulled = new Promise((resolve) => (delivered = resolve));
    const entry = testbed.queues.add({
      queue,
      id,
      name: name ?? '',
      number,
      waitedSeconds,
      onPull: async (pull) => {
        const callId = await this.call(pull.number, { headers: [`X-Softphone-Pull: ${pull.id}`] });
        delivered(callId);
      },
    });
    return { ...entry, pulled };
  }

  // Asserts that audio arrives on call `id`: connected, inbound packets growing
  // over `windowMs`, and decoded audio energy above zero. Returns both samples.
  async expectAudio(id, { windowMs = 1000, minPackets = 10, timeoutMs = defaultTimeoutMs } = {}) {
    const deadline = Date.now() + timeoutMs;
    let before = await this.stats(id);
    while (before.connectionState !== 'connected' && Date.now() < deadline) {
      await new Promise((r) => setTimeout(r, 100));
      before = await this.stats(id);
    }
    if (before.connectionState !== 'connected') {
      throw new Error(`far end ${this.number} call ${id}: media not connected (${before.connectionState})`);
    }
    await new Promise((r) => setTimeout(r, windowMs));
    const after = await this.stats(id);
    const grown = after.packetsReceived - before.packetsReceived;
    if (grown < minPackets || !(after.totalAudioEnergy > 0)) {
      throw new Error(
        `far end ${this.number} call ${id}: no audio (packets +${grown} in ${windowMs} ms, energy ${after.totalAudioEnergy})`,
      );
    }
    return { before, after, packetsPerSecond: (grown * 1000) / windowMs };
  }

  // Asserts that no audio arrives on call `id` over `windowMs` (held call), after
  // `settleMs` for packets still in flight.
  async expectSilence(id, { windowMs = 1000, maxPackets = 2, settleMs = 300 } = {}) {
    await new Promise((r) => setTimeout(r, settleMs));
    const before = await this.stats(id);
    await new Promise((r) => setTimeout(r, windowMs));
    const after = await this.stats(id);
    const grown = after.packetsReceived - before.packetsReceived;
    if (grown > maxPackets) throw new Error(`far end ${this.number} call ${id}: ${grown} packets arrived in ${windowMs} ms`);
    return { before, after };
  }

  async stop() {
    await this.#fe('stop').catch(() => {});
    await this.page.close().catch(() => {});
  }
}
