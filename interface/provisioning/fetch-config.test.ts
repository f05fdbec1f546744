// @vitest-environment node
// Node's own fetch, as close to the web view's as a test gets (no page origin, so no CORS in the way).
import { createServer } from 'node:http';
import type { AddressInfo } from 'node:net';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { PbxEndpoints, pbxEndpoints } from './endpoints';
import { fetchConfig } from './fetch-config';

const document = {
  sip: { wsUrl: 'wss://pbx.test:8443/ws', extension: '1001', password: 'pw1001' },
  user: { displayName: 'Anna', login: 'anna' },
  directory: [{ name: 'Bjarni', extension: '1002' }],
};

/** A fetch that answers like a server, and aborts like the real one. */
function stubFetch(answer: () => Response | Promise<Response>) {
  const fetch = vi.fn(
    (_url: string, init: RequestInit) =>
      new Promise<Response>((resolve, reject) => {
        const aborted = () => reject(new DOMException('The user aborted a request.', 'AbortError'));
        init.signal?.addEventListener('abort', aborted);
        Promise.resolve().then(answer).then(resolve, reject);
      }),
  );
  vi.stubGlobal('fetch', fetch);
  return fetch;
}

afterEach(() => {
  vi.useRealTimers();
});

describe('PbxEndpoints', () => {
  it('puts all four services on the built-in host', () => {
    expect(PbxEndpoints).toEqual(pbxEndpoints('pbx.test:8443'));
    expect(pbxEndpoints('pbx.example:9443')).toEqual({
      wsUrl: 'wss://pbx.example:9443/ws',
      configUrl: 'https://pbx.example:9443/softphone/config',
      queuesUrl: 'https://pbx.example:9443/softphone/queues',
      pullUrl: 'https://pbx.example:9443/softphone/queues/pull',
    });
  });
});

describe('fetchConfig', () => {
  it('GETs the configuration with cookies and without the cache, and returns the document as read', async () => {
    const fetch = stubFetch(() => Response.json(document));
    await expect(fetchConfig()).resolves.toEqual({
      ...document,
      directory: [{ name: 'Bjarni', extension: '1002', softphone: '' }],
    });
    expect(fetch).toHaveBeenCalledWith(
      'https://pbx.test:8443/softphone/config',
      expect.objectContaining({ credentials: 'include', cache: 'no-store' }),
    );
    const init = fetch.mock.calls[0]![1];
    expect(init.method).toBeUndefined();
    expect(init.headers).toBeUndefined();
  });

  it.each([401, 403, 404, 500, 302])('fails on status %i with "config service answered %i"', async (status) => {
    stubFetch(() => new Response(null, { status }));
    await expect(fetchConfig()).rejects.toThrow(new Error(`config service answered ${status}`));
  });

  it('fails with the JSON parser\'s error when a 200 carries a sign-in page', async () => {
    stubFetch(() => new Response('<!doctype html><title>Sign in</title>', { status: 200 }));
    await expect(fetchConfig()).rejects.toThrow(SyntaxError);
  });

  it('fails with the reason when the JSON is not a configuration document', async () => {
    stubFetch(() => Response.json({ contacts: [] }));
    await expect(fetchConfig()).rejects.toThrow('not a configuration document: it has no sip account');
  });

  it('passes a network failure on unchanged', async () => {
    const failure = new TypeError('Failed to fetch');
    stubFetch(() => Promise.reject(failure));
    await expect(fetchConfig()).rejects.toBe(failure);
  });

  it('aborts after 15 s with a time-out error, not before', async () => {
    vi.useFakeTimers();
    const fetch = stubFetch(() => new Promise<Response>(() => undefined));
    const result = fetchConfig();
    const outcome = result.then(
      () => 'resolved',
      (error: DOMException) => error.name,
    );
    await vi.advanceTimersByTimeAsync(14_999);
    expect(fetch.mock.calls[0]![1].signal!.aborted).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(await outcome).toBe('TimeoutError');
    expect(fetch.mock.calls[0]![1].signal!.aborted).toBe(true);
  });

  it('counts the body in the 15 s (a real server that stops half-way)', async () => {
    const realFetch = globalThis.fetch;
    let received!: () => void;
    const headersReceived = new Promise<void>((resolve) => (received = resolve));
    const server = createServer((_request, response) => {
      response.writeHead(200, { 'content-type': 'application/json' });
      response.write('{"sip":');
    });
    await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
    const { port } = server.address() as AddressInfo;
    vi.stubGlobal('fetch', async (_url: string, init: RequestInit) => {
      const response = await realFetch(`http://127.0.0.1:${port}/`, init);
      received();
      return response;
    });
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    try {
      const outcome = fetchConfig().then(
        () => 'resolved',
        (error: DOMException) => error.name,
      );
      await headersReceived;
      await new Promise((resolve) => setImmediate(resolve));
      vi.advanceTimersByTime(15_000);
      expect(await outcome).toBe('TimeoutError');
    } finally {
      server.closeAllConnections();
      server.close();
    }
  });
});
