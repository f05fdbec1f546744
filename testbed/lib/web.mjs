// The PBX's HTTPS front: the sign-in page, the configuration and queue services,
// and /ws, whose WebSocket upgrades are piped to Kamailio's plain ws listener.
import { randomBytes } from 'node:crypto';
import https from 'node:https';
import net from 'node:net';
import { Sessions } from './sessions.mjs';
import { WsFrameReader } from './ws-frames.mjs';

const sessionCookie = 'pbx_session';
const sessionMaxAgeSeconds = 12 * 3600;

export function createWebFront({
  tls,
  users,
  control,
  queues,
  kamailio,
  endpoints,
  configDocument,
  allowedOrigins,
  sessionFile,
}) {
  const sessions = new Sessions({ file: sessionFile, maxAgeMs: sessionMaxAgeSeconds * 1000 });
  const sipTrace = [];
  let connections = 0;

  function createSession(login) {
    if (!users.staff.some((s) => s.login === login)) throw new Error(`no colleague with login ${login}`);
    const token = randomBytes(18).toString('base64url');
    sessions.set(token, login);
    return { name: sessionCookie, value: token };
  }

  function sessionUser(req) {
    const token = parseCookies(req.headers.cookie)[sessionCookie];
    const session = token && sessions.get(token);
    return session ? users.staff.find((s) => s.login === session.login) : undefined;
  }

  function corsHeaders(req) {
    const origin = req.headers.origin;
    if (!origin || !allowedOrigins.has(origin)) return {};
    return { 'Access-Control-Allow-Origin': origin, 'Access-Control-Allow-Credentials': 'true', Vary: 'Origin' };
  }

  function send(res, status, body, headers = {}) {
    const text = typeof body === 'string' || Buffer.isBuffer(body) ? body : JSON.stringify(body);
    const type = typeof body === 'string' ? 'text/html; charset=utf-8' : 'application/json';
    res.writeHead(status, { 'Content-Type': type, 'Cache-Control': 'no-store', ...headers });
    res.end(text);
    return status;
  }

  // Applies a test behaviour; true when it has answered the request itself.
  async function misbehave(service, req, res, entry) {
    const b = control.take(service);
    if (!b) return false;
    entry.behaviour = b;
    if (b.delayMs) await new Promise((r) => setTimeout(r, b.delayMs));
    if (b.replyDelayMs) {
      // the service acts now (a pull places its call) but its answer leaves later
      const end = res.end.bind(res);
      res.end = (...args) => {
        setTimeout(() => end(...args), b.replyDelayMs);
        return res;
      };
    }
    if (b.drop) {
      req.socket.destroy();
      entry.status = 'dropped';
      return true;
    }
    if (b.status === undefined && b.body === undefined) return false;
    const cors = b.cors === false ? {} : corsHeaders(req);
    const headers = { ...cors, ...(b.contentType ? { 'Content-Type': b.contentType } : {}), ...(b.headers ?? {}) };
    entry.status = send(res, b.status ?? 200, b.body ?? '', headers);
    return true;
  }

  const routes = {
    async signin(req, res, url, body) {
      if (url.pathname === '/signin' && req.method === 'POST') {
        const form = new URLSearchParams(body);
        const user = users.staff.find((s) => s.login === form.get('login') && s.password === form.get('password'));
        const next = safeLocalPath(form.get('next'));
        if (!user) return send(res, 401, signInForm(next, 'Rangt notandanafn eða lykilorð.'));
        const { value } = createSession(user.login);
        return send(res, 303, '', {
          Location: next,
          'Set-Cookie': `${sessionCookie}=${value}; Path=/; Max-Age=${sessionMaxAgeSeconds}; Secure; HttpOnly; SameSite=None`,
        });
      }
      if (url.pathname === '/signin') return send(res, 200, signInForm(safeLocalPath(url.searchParams.get('next'))));
      if (url.pathname === '/signout') {
        const token = parseCookies(req.headers.cookie)[sessionCookie];
        if (token) sessions.delete(token);
        return send(res, 303, '', {
          Location: '/signin',
          'Set-Cookie': `${sessionCookie}=; Path=/; Max-Age=0; Secure; HttpOnly; SameSite=None`,
        });
      }
      const user = sessionUser(req);
      if (!user) return send(res, 302, '', { Location: `/signin?next=${encodeURIComponent(url.pathname)}` });
      return send(res, 200, signedInPage(user));
    },

    async config(req, res) {
      const cors = corsHeaders(req);
      const user = sessionUser(req);
      if (!user) return send(res, 401, { error: 'not_signed_in' }, cors);
      return send(res, 200, configDocument(user), cors);
    },

    async queues(req, res) {
      const cors = corsHeaders(req);
      const user = sessionUser(req);
      if (!user) return send(res, 401, { error: 'not_signed_in' }, cors);
      return send(res, 200, { queues: queues.forUser(user.login) }, cors);
    },

    async pull(req, res, url, body) {
      const cors = corsHeaders(req);
      const user = sessionUser(req);
      if (!user) return send(res, 401, { error: 'not_signed_in' }, cors);
      if (req.method !== 'POST') return send(res, 405, { error: 'method_not_allowed' }, { ...cors, Allow: 'POST' });
      const type = (req.headers['content-type'] ?? '').split(';')[0].trim().toLowerCase();
      if (type !== 'application/x-www-form-urlencoded') return send(res, 415, { error: 'unsupported_media_type' }, cors);
      const id = new URLSearchParams(body).get('id');
      if (!id) return send(res, 400, { error: 'missing_id' }, cors);
      if (!queues.pull(user.login, id, user.softphone)) return send(res, 409, { error: 'call_gone' }, cors);
      return send(res, 200, { pulled: id }, cors);
    },
  };

  function serviceOf(pathname) {
    if (pathname === endpoints.configPath) return 'config';
    if (pathname === endpoints.queuesPath) return 'queues';
    if (pathname === endpoints.pullPath) return 'pull';
    return 'signin';
  }

  const server = https.createServer({ key: tls.key, cert: tls.cert }, async (req, res) => {
    const url = new URL(req.url, 'https://pbx.invalid');
    // browsers ask for it after every page; it must not use up a test behaviour
    if (url.pathname === '/favicon.ico') return send(res, 404, '');
    const service = serviceOf(url.pathname);
    const body = await readBody(req).catch(() => null);
    if (body === null) return;
    const entry = control.record(service, {
      time: Date.now(),
      method: req.method,
      path: req.url,
      headers: { ...req.headers },
      body,
      login: sessionUser(req)?.login ?? null,
      status: null,
    });
    try {
      if (req.method === 'OPTIONS' && service !== 'signin') {
        entry.status = send(res, 204, '', {
          ...corsHeaders(req),
          'Access-Control-Allow-Methods': 'GET, POST',
          'Access-Control-Allow-Headers': 'Content-Type',
          'Access-Control-Max-Age': '600',
        });
        return;
      }
      if (await misbehave(service, req, res, entry)) return;
      entry.status = await routes[service](req, res, url, body);
    } catch (error) {
      entry.error = error.message;
      if (!res.headersSent) entry.status = send(res, 500, { error: 'internal' });
    }
  });

  server.on('upgrade', async (req, socket, head) => {
    const url = new URL(req.url, 'https://pbx.invalid');
    const entry = control.record('ws', { time: Date.now(), method: req.method, path: req.url, headers: { ...req.headers } });
    socket.on('error', () => {});
    if (url.pathname !== endpoints.wsPath) {
      socket.end('HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n');
      entry.status = 404;
      return;
    }
    const b = control.take('ws');
    if (b?.delayMs) await new Promise((r) => setTimeout(r, b.delayMs));
    if (b?.drop) {
      socket.destroy();
      entry.status = 'dropped';
      return;
    }
    if (b?.status) {
      socket.end(`HTTP/1.1 ${b.status} Refused\r\nContent-Length: 0\r\nConnection: close\r\n\r\n`);
      entry.status = b.status;
      return;
    }
    const conn = ++connections;
    const upstream = net.connect(kamailio.wsPort, kamailio.ip);
    upstream.on('error', () => socket.destroy());
    socket.on('close', () => upstream.destroy());
    upstream.on('close', () => socket.destroy());
    upstream.once('connect', () => {
      const lines = [`${req.method} ${req.url} HTTP/1.1`];
      for (let i = 0; i < req.rawHeaders.length; i += 2) lines.push(`${req.rawHeaders[i]}: ${req.rawHeaders[i + 1]}`);
      upstream.write(lines.join('\r\n') + '\r\n\r\n');
      const fromClient = new WsFrameReader(false, (text) => traceSip(conn, 'in', text));
      const toClient = new WsFrameReader(true, (text) => traceSip(conn, 'out', text));
      if (head.length) {
        fromClient.push(head);
        upstream.write(head);
      }
      socket.on('data', (d) => {
        fromClient.push(d);
        upstream.write(d);
      });
      upstream.on('data', (d) => {
        toClient.push(d);
        socket.write(d);
      });
      entry.status = 'piped';
    });
  });

  function traceSip(conn, dir, text) {
    sipTrace.push({ time: Date.now(), conn, dir, text });
    if (sipTrace.length > 20000) sipTrace.shift();
  }

  return {
    server,
    createSession,
    dropSessions: () => sessions.clear(),
    sipTrace: () => [...sipTrace],
    listen: (port, host) =>
      new Promise((resolve, reject) => {
        server.once('error', reject);
        server.listen(port, host, () => resolve(/** @type {import('node:net').AddressInfo} */ (server.address()).port));
      }),
    close: () =>
      new Promise((resolve) => {
        server.close(() => resolve());
        server.closeAllConnections();
      }),
  };
}

function readBody(req) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    let size = 0;
    req.on('data', (c) => {
      size += c.length;
      if (size > 1 << 20) {
        req.destroy();
        reject(new Error('body too large'));
      } else chunks.push(c);
    });
    req.on('end', () => resolve(Buffer.concat(chunks).toString('utf8')));
    req.on('error', reject);
  });
}

function parseCookies(header = '') {
  const out = {};
  for (const part of header.split(';')) {
    const i = part.indexOf('=');
    if (i > 0) out[part.slice(0, i).trim()] = part.slice(i + 1).trim();
  }
  return out;
}

// Only a path on this host: no scheme, no "//host", no backslash tricks.
function safeLocalPath(next) {
  if (typeof next !== 'string' || !/^\/(?![/\\])[^\\\s]*$/.test(next)) return '/ws';
  return next;
}

const escapeHtml = (s) =>
  String(s).replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[c]);

function page(title, body) {
  return `<!doctype html><html lang="is"><head><meta charset="utf-8"><title>${escapeHtml(title)}</title>
<meta name="viewport" content="width=device-width"><style>body{font:16px sans-serif;margin:2em;max-width:24em}
label{display:block;margin:.8em 0}input{display:block;width:100%;padding:.3em}.error{color:#a00}</style></head>
<body>${body}</body></html>`;
}

function signInForm(next, error) {
  return page('Innskráning', `<h1>Innskráning</h1>${error ? `<p class="error">${escapeHtml(error)}</p>` : ''}
<form method="post" action="/signin"><input type="hidden" name="next" value="${escapeHtml(next)}">
<label>Notandanafn <input name="login" autocomplete="username" autofocus></label>
<label>Lykilorð <input name="password" type="password" autocomplete="current-password"></label>
<button type="submit">Skrá inn</button></form>`);
}

function signedInPage(user) {
  return page('Innskráð', `<h1>Innskráð</h1><p>${escapeHtml(user.name)} (${escapeHtml(user.login)})</p>`);
}
