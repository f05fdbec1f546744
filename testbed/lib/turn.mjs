// coturn on loopback with time-limited credentials (TURN REST API: the user name
// is "<expiry>:<login>", the password the base64 HMAC-SHA1 of it under a shared secret).
import { createHmac, randomBytes } from 'node:crypto';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import dgram from 'node:dgram';
import { startChild, waitUntil } from './children.mjs';

export function turnCredentials(secret, login, ttlSeconds, nowMs = Date.now()) {
  const expiresAt = Math.floor(nowMs / 1000) + ttlSeconds;
  const username = `${expiresAt}:${login}`;
  const credential = createHmac('sha1', secret).update(username).digest('base64');
  return { username, credential, expiresAt };
}

// A STUN binding request answered means the server is up.
function stunAnswers(port, host) {
  return new Promise((resolve) => {
    const socket = dgram.createSocket('udp4');
    const request = Buffer.alloc(20);
    request.writeUInt16BE(0x0001, 0);
    request.writeUInt32BE(0x2112a442, 4);
    randomBytes(12).copy(request, 8);
    const timer = setTimeout(() => finish(false), 300);
    function finish(ok) {
      clearTimeout(timer);
      socket.close();
      resolve(ok);
    }
    socket.once('message', (msg) => finish(msg.readUInt16BE(0) === 0x0101));
    socket.once('error', () => finish(false));
    socket.send(request, port, host);
  });
}

export async function startTurn({ runDir, realm, ip = '127.0.0.1', port, minPort = 49160, maxPort = 49359 }) {
  const dir = join(runDir, 'turn');
  mkdirSync(dir, { recursive: true });
  const secret = randomBytes(24).toString('hex');
  const conf = join(dir, 'turnserver.conf');
  // A config file of our own, so that /etc/turnserver.conf is never read.
  writeFileSync(conf, [
    `listening-ip=${ip}`,
    `relay-ip=${ip}`,
    `listening-port=${port}`,
    `min-port=${minPort}`,
    `max-port=${maxPort}`,
    `realm=${realm}`,
    'use-auth-secret',
    `static-auth-secret=${secret}`,
    'fingerprint',
    'no-tls',
    'no-dtls',
    'no-tcp-relay',
    'no-cli',
    'no-multicast-peers',
    'allow-loopback-peers',
    'no-software-attribute',
    `pidfile=${join(dir, 'turnserver.pid')}`,
    `userdb=${join(dir, 'turndb')}`,
    'simple-log',
    `log-file=${join(dir, 'turn.log')}`,
    '',
  ].join('\n'));
  const child = startChild('turnserver', '/usr/bin/turnserver', ['-c', conf], {
    logFile: join(runDir, 'turnserver.log'),
  });
  let exit;
  child.exited.then((e) => (exit = e));
  try {
    await waitUntil('TURN server to answer', () => stunAnswers(port, ip), {
      // Long enough for a loaded CI machine; an exit ends the wait at once.
      timeoutMs: 60000,
      abort: () => exit && `turnserver exited (${exit.code ?? exit.signal})\n${child.logTail()}`,
    });
  } catch (error) {
    await child.stop();
    throw error;
  }
  return { child, secret, url: `turn:${ip}:${port}?transport=udp`, port };
}
