// Loopback ports for tests: free, listening, refusing and silent ones.
import { once } from 'node:events';
import { createServer } from 'node:net';
import path from 'node:path';
import { eventually } from './poll.mjs';
import { startProcess, stopProcessGroup } from './processes.mjs';
import { shellHelpers } from './paths.mjs';

/**
 * A TCP port on loopback that nothing listens on right now.
 * @returns {Promise<number>}
 */
export async function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = /** @type {import('node:net').AddressInfo} */ (server.address());
      server.close(() => resolve(port));
    });
  });
}

/** A loopback port that accepts connections; `connections` counts them, `bytes` what they sent. */
export async function openListener(host = '127.0.0.1') {
  const server = createServer();
  const stats = { connections: 0, bytes: 0 };
  server.on('connection', (socket) => {
    stats.connections++;
    socket.on('data', (data) => (stats.bytes += data.length));
    socket.on('error', () => {});
  });
  server.listen(0, host);
  await once(server, 'listening');
  const { port } = /** @type {import('node:net').AddressInfo} */ (server.address());
  return { port, stats, close: () => new Promise((resolve) => server.close(resolve)) };
}

/** A loopback port that refuses connections. */
export async function refusedPort() {
  const listener = await openListener();
  await listener.close();
  return listener.port;
}

/** A loopback port whose handshakes are never answered (the helper keeps a full accept queue). */
export async function silentListener() {
  const helper = startProcess(path.join(shellHelpers, 'silent_listener'), [], { name: 'silent listener' });
  const port = await eventually(() => Number(/^(\d+)\n/.exec(helper.stdout)?.[1]), 5000, 'no silent port');
  return { port, close: () => stopProcessGroup(helper) };
}
