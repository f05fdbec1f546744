// The loopback test PBX: Kamailio (SIP over WebSocket, presence, pickup), coturn,
// and an HTTPS front with the sign-in page, the configuration and queue services.
// Everything listens on 127.0.0.1 only. See README.md for the API.
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { makeCertificates } from './lib/certs.mjs';
import { Control } from './lib/control.mjs';
import { startKamailio } from './lib/kamailio.mjs';
import { Queues } from './lib/queues.mjs';
import { startTurn, turnCredentials } from './lib/turn.mjs';
import { loadUsers, normalizeUsers } from './lib/users.mjs';
import { createWebFront } from './lib/web.mjs';

const buildSettings = new URL('../build-settings.json', import.meta.url);

export function defaultPbxHost() {
  return JSON.parse(readFileSync(buildSettings, 'utf8')).pbxHost;
}

/**
 * Starts the test bed (see README.md for `options`). A start that fails is tried once more in a fresh folder: on a
 * loaded machine a server may miss its bound once where it never does on an idle one.
 */
export async function startTestbed(options = {}) {
  try {
    return await startTestbedOnce(options);
  } catch (error) {
    if (options.runDir) throw error;
    process.stderr.write(`# the test bed did not start (${error.message}); starting it again\n`);
    return startTestbedOnce(options);
  }
}

async function startTestbedOnce(options) {
  const pbxHost = options.pbxHost ?? defaultPbxHost();
  const { hostname, port: hostPort } = new URL(`https://${pbxHost}`);
  const ip = '127.0.0.1';
  const httpsPort = options.httpsPort ?? (hostPort ? Number(hostPort) : 443);
  const sipPort = options.sipPort ?? 5060;
  const wsPort = options.wsPort ?? 8080;
  const turnPort = options.turnPort ?? 3478;
  const users =
    typeof options.users === 'object' && options.users !== null ? normalizeUsers(options.users) : loadUsers(options.users);
  const runDir = options.runDir ?? mkdtempSync(join(tmpdir(), 'vestralun-testbed-'));
  const origin = `https://${pbxHost}`;
  const urls = {
    ws: `wss://${pbxHost}/ws`,
    wsDirect: `ws://${ip}:${wsPort}`,
    signIn: `${origin}/ws`,
    signInForm: `${origin}/signin`,
    config: `${origin}/softphone/config`,
    queues: `${origin}/softphone/queues`,
    pull: `${origin}/softphone/queues/pull`,
    turn: null,
  };

  const started = [];
  let web;
  let stopping;
  const stop = () =>
    (stopping ??= (async () => {
      await web?.close();
      for (const child of started.reverse()) await child.stop();
      if (!options.keepRunDir) rmSync(runDir, { recursive: true, force: true });
    })());

  try {
    // Other names the HTTPS front also answers for (an identity provider that a sign-in page sends the user on to).
    const tls = makeCertificates(join(runDir, 'tls'), [hostname, ...(options.otherHostNames ?? [])]);
    const kamailio = await startKamailio({ runDir, users, ip, sipPort, wsPort, presence: options.presence });
    started.push(kamailio.child);
    let turn = null;
    if (options.turn !== false) {
      turn = await startTurn({ runDir, realm: users.domain, ip, port: turnPort });
      started.push(turn.child);
      urls.turn = `turn:${options.turnHost ?? ip}:${turnPort}?transport=udp`;
    }

    const settings = {
      turnTtlSeconds: options.turnTtlSeconds ?? 24 * 3600,
      lan: options.lan ?? { host: ip, port: httpsPort },
      transform: options.configTransform ?? null,
    };
    const configFor = (user) => {
      const doc = {
        sip: { wsUrl: urls.ws, extension: user.softphone, password: user.password },
        user: { displayName: user.name, login: user.login },
        directory: users.staff.map((s) => ({ name: s.name, extension: s.extension, softphone: s.softphone })),
        lan: { ...settings.lan },
      };
      if (turn) doc.turn = { urls: urls.turn, ...turnCredentials(turn.secret, user.login, settings.turnTtlSeconds) };
      return settings.transform ? settings.transform(doc, user) : doc;
    };

    const control = new Control();
    const queues = new Queues(users.queues);
    const allowedOrigins = new Set(['app://localhost', ...(options.allowedOrigins ?? [])]);
    web = createWebFront({
      tls,
      users,
      control,
      queues,
      kamailio,
      allowedOrigins,
      configDocument: configFor,
      sessionFile: options.sessionFile,
      endpoints: {
        wsPath: '/ws',
        configPath: '/softphone/config',
        queuesPath: '/softphone/queues',
        pullPath: '/softphone/queues/pull',
      },
    });
    await web.listen(httpsPort, ip);

    const staff = (login) => {
      const user = users.staff.find((s) => s.login === login);
      if (!user) throw new Error(`no colleague with login ${login}`);
      return user;
    };

    return {
      runDir,
      pbxHost,
      hostname,
      domain: users.domain,
      users,
      urls,
      ca: { path: tls.caPath, pem: tls.ca },
      control,
      queues,
      allowedOrigins,
      // A signed-in session for a colleague, as a cookie for Playwright's addCookies.
      createSession(login) {
        const { name, value } = web.createSession(login);
        return { name, value, domain: hostname, path: '/', secure: true, httpOnly: true, sameSite: 'None' };
      },
      dropSessions: () => web.dropSessions(),
      configFor: (login) => configFor(staff(login)),
      setConfigTransform(fn) {
        settings.transform = fn;
      },
      setLan(target) {
        settings.lan = target;
      },
      setTurnTtl(seconds) {
        settings.turnTtlSeconds = seconds;
      },
      turnCredentials: turn ? (login, ttl = settings.turnTtlSeconds) => turnCredentials(turn.secret, login, ttl) : null,
      sipTrace: () => web.sipTrace(),
      rpc: (...args) => kamailio.rpc(...args),
      pids: () => started.map((c) => ({ name: c.name, pid: c.pid })),
      stop,
    };
  } catch (error) {
    await stop();
    throw error;
  }
}
