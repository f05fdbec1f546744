// A loopback HTTPS update server with a certificate from a throw-away CA: answers each path as the test sets it
// (status, body, redirect, or silence) and records the requests it saw.
import { createReadStream, statSync } from 'node:fs';
import { createServer as createHttpServer } from 'node:http';
import { createServer } from 'node:https';
import { join } from 'node:path';
import { makeCertificates } from './certs.mjs';

/** Writes `size` bytes, a setup script's first line and then filler, as fast as the peer reads them. */
function generate(response, size) {
  const filler = Buffer.alloc(1024 * 1024, 0x23);
  const first = Buffer.from(filler);
  first.write('#!/bin/sh\n');
  let sent = 0;
  let closed = false;
  response.on('close', () => (closed = true));
  const more = () => {
    while (sent < size && !closed) {
      const piece = (sent === 0 ? first : filler).subarray(0, Math.min(filler.length, size - sent));
      sent += piece.length;
      if (!response.write(piece)) {
        response.once('drain', more);
        return;
      }
    }
    response.end();
  };
  more();
}

/**
 * Starts the server on 127.0.0.1 (a free port unless `port` is given) and a plain-http twin for refused
 * redirects. `route(path, answer)` sets what a path answers: `{ status = 200, body, type, headers }`,
 * `{ redirect: url }` or `{ stall: true }` (headers and nothing more); `missing: n` announces n bytes more than
 * the body and closes the connection after the body. Large bodies are streamed: `{ file }` sends a file with its
 * length, `{ generate: n }` n bytes of a setup script's first line and filler without announcing a length.
 * Unset paths answer 404.
 */
export async function startUpdateServer({ dir, port = 0 }) {
  const tls = makeCertificates(join(dir, 'tls'), ['localhost']);
  const routes = new Map();
  const requests = [];
  const stalled = new Set();

  const answer = (scheme) => (request, response) => {
    const path = new URL(request.url, 'https://localhost').pathname;
    requests.push({ scheme, method: request.method, path, accept: request.headers.accept });
    const route = scheme === 'https' ? routes.get(path) : undefined;
    if (!route) {
      response.writeHead(404).end();
      return;
    }
    if (route.redirect) {
      response.writeHead(302, { Location: route.redirect }).end();
      return;
    }
    if (route.stall) {
      // Headers promise a body that never comes.
      response.writeHead(200, { 'Content-Type': route.type ?? 'application/json', 'Content-Length': '100' });
      response.write('{');
      stalled.add(response);
      response.on('close', () => stalled.delete(response));
      return;
    }
    if (route.file) {
      response.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': statSync(route.file).size });
      createReadStream(route.file).pipe(response);
      return;
    }
    if (route.generate) {
      response.writeHead(200, { 'Content-Type': 'application/octet-stream' });
      generate(response, route.generate);
      return;
    }
    const body = route.body === undefined ? Buffer.alloc(0) : Buffer.from(route.body);
    response.writeHead(route.status ?? 200, {
      'Content-Type': route.type ?? 'application/octet-stream',
      'Content-Length': body.length + (route.missing ?? 0),
      ...route.headers,
    });
    if (route.missing) {
      response.write(body, () => response.destroy());
      return;
    }
    response.end(body);
  };

  const server = createServer({ key: tls.key, cert: tls.cert }, answer('https'));
  const plain = createHttpServer(answer('http'));
  await new Promise((resolve) => server.listen(port, '127.0.0.1', () => resolve(undefined)));
  await new Promise((resolve) => plain.listen(0, '127.0.0.1', () => resolve(undefined)));
  const origin = `https://localhost:${/** @type {import('node:net').AddressInfo} */ (server.address()).port}`;

  return {
    ca: { path: tls.caPath, pem: tls.ca },
    origin,
    plainOrigin: `http://localhost:${/** @type {import('node:net').AddressInfo} */ (plain.address()).port}`,
    url: (path) => `${origin}${path}`,
    requests,
    route(path, answerWith) {
      routes.set(path, answerWith);
    },
    clear() {
      routes.clear();
      requests.length = 0;
      for (const response of stalled) response.destroy();
    },
    async stop() {
      for (const response of stalled) response.destroy();
      server.closeAllConnections();
      plain.closeAllConnections();
      await Promise.all([new Promise((r) => server.close(r)), new Promise((r) => plain.close(r))]);
    },
  };
}
