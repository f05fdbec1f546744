// @vitest-environment node
import { afterEach, describe, expect, it, vi } from 'vitest';
import { queueReplyLimitBytes } from './constants';
import { fetchQueues, parseQueues, QueuesUnavailable } from './fetch-queues';
import { requestPull } from './request-pull';

/** A fetch that answers like a server, and aborts like the real one. */
function stubFetch(answer: () => Response | Promise<Response>) {
  const fetch = vi.fn(
    (_url: string, init: RequestInit) =>
      new Promise<Response>((resolve, reject) => {
        init.signal?.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError')));
        Promise.resolve().then(answer).then(resolve, reject);
      }),
  );
  vi.stubGlobal('fetch', fetch);
  return fetch;
}

const never = () => new Promise<Response>(() => undefined);

afterEach(() => {
  vi.useRealTimers();
});

describe('fetchQueues', () => {
  it('GETs the queues with cookies, past the cache, and returns them', async () => {
    const queues = [{ queue: 1, name: 'Þjónusta', calls: [{ id: 'a', name: 'Jón', number: '5551201', wait: 3 }] }];
    const fetch = stubFetch(() => Response.json({ queues, extra: true }));
    await expect(fetchQueues()).resolves.toEqual(queues);
    expect(fetch).toHaveBeenCalledWith(
      'https://pbx.test:8443/softphone/queues',
      expect.objectContaining({ credentials: 'include', cache: 'no-store' }),
    );
    expect(fetch.mock.calls[0]![1].method).toBeUndefined();
  });

  it.each([404, 503])('takes status %i for an absent service', async (status) => {
    stubFetch(() => new Response('gone', { status }));
    await expect(fetchQueues()).rejects.toBeInstanceOf(QueuesUnavailable);
  });

  it.each([401, 500, 302])('fails on status %i with "queue service answered %i"', async (status) => {
    stubFetch(() => new Response(null, { status }));
    const failure = await fetchQueues().catch((error: unknown) => error);
    expect(failure).not.toBeInstanceOf(QueuesUnavailable);
    expect(failure).toEqual(new Error(`queue service answered ${status}`));
  });

  it('fails on a body that is not JSON', async () => {
    stubFetch(() => new Response('<html>', { status: 200 }));
    await expect(fetchQueues()).rejects.toThrow();
  });

  /** A reply of `callers` waiting callers, streamed in chunks of 16 KB as they are asked for; counts the chunks. */
  function streamedReply(callers: number, headers: HeadersInit = {}) {
    const calls = Array.from({ length: callers }, (_, i) => ({ id: `c${i}`, number: '5551201', wait: i }));
    const bytes = new TextEncoder().encode(JSON.stringify({ queues: [{ queue: 1, name: 'A', calls }] }));
    const sent = { chunks: 0, cancelled: false, bytes: bytes.length };
    const body = new ReadableStream<Uint8Array>({
      pull(controller) {
        const at = sent.chunks++ * 16384;
        if (at >= bytes.length) controller.close();
        else controller.enqueue(bytes.subarray(at, at + 16384));
      },
      cancel() {
        sent.cancelled = true;
      },
    });
    return { response: new Response(body, { status: 200, headers }), sent };
  }

  it('reads a reply up to the size limit', async () => {
    const { response, sent } = streamedReply(5000);
    expect(sent.bytes).toBeLessThan(queueReplyLimitBytes);
    stubFetch(() => response);
    expect((await fetchQueues())[0]!.calls).toHaveLength(5000);
  });

  it('refuses a longer reply as soon as its size passes the limit, without reading the rest', async () => {
    const { response, sent } = streamedReply(100_000);
    stubFetch(() => response);
    await expect(fetchQueues()).rejects.toEqual(new Error(`queue reply larger than ${queueReplyLimitBytes} bytes`));
    expect(sent.cancelled).toBe(true);
    expect(sent.chunks * 16384).toBeLessThan(queueReplyLimitBytes + 3 * 16384);
  });

  it('refuses a reply whose announced length is past the limit without reading it', async () => {
    const { response, sent } = streamedReply(100_000, { 'content-length': String(8_000_000) });
    stubFetch(() => response);
    await expect(fetchQueues()).rejects.toThrow('queue reply larger than');
    expect(sent.cancelled).toBe(true);
  });

  it('gives up with a TimeoutError after 8000 ms', async () => {
    vi.useFakeTimers();
    stubFetch(never);
    const result = fetchQueues().catch((error: unknown) => error);
    await vi.advanceTimersByTimeAsync(7999);
    await vi.advanceTimersByTimeAsync(1);
    expect(await result).toMatchObject({ name: 'TimeoutError' });
  });
});

describe('parseQueues', () => {
  it.each([
    ['an empty object', {}],
    ['null', null],
    ['a list', []],
    ['queues that are not a list', { queues: { a: 1 } }],
    ['a queue that is null', { queues: [null] }],
    ['calls that are not a list', { queues: [{ queue: 1, name: 'A', calls: 'none' }] }],
    ['a queue without calls', { queues: [{ queue: 1, name: 'A' }] }],
    ['a queue without an identifier', { queues: [{ name: 'A', calls: [] }] }],
    ['a call that is null', { queues: [{ queue: 1, name: 'A', calls: [null] }] }],
    ['a call without an id', { queues: [{ queue: 1, name: 'A', calls: [{ wait: 4 }] }] }],
  ])('refuses %s', (_what, reply) => {
    expect(() => parseQueues(reply)).toThrow();
  });

  it('takes numeric call ids as text, and a wait that is no number as 0', () => {
    const reply = { queues: [{ queue: 7, name: 'A', calls: [{ id: 42, wait: 'long', name: 3, number: '555' }] }] };
    expect(parseQueues(reply)).toEqual([{ queue: 7, name: 'A', calls: [{ id: '42', wait: 0, number: '555' }] }]);
  });

  it.each<[string, unknown, number | undefined]>([
    ['a wait of none at all', 0, 0],
    ['a wait of a day', 86_400, 86_400],
    ['a wait of more than a day', 86_401, undefined],
    ['a wait of centuries', 1e300, undefined],
    ['a wait beyond any number', JSON.parse('1e400'), undefined],
    ['a wait below zero', -60, undefined],
  ])('keeps a caller with %s, and only a wait the service can mean', (_what, wait, kept) => {
    const [queue] = parseQueues({ queues: [{ queue: 1, name: 'A', calls: [{ id: 'x', number: '555', wait }] }] });
    expect(queue!.calls).toEqual([{ id: 'x', number: '555', ...(kept === undefined ? {} : { wait: kept }) }]);
  });

  it.each([
    ['missing', {}],
    ['not text', { name: 12 }],
  ])('gives a queue whose name is %s an empty name', (_, name) => {
    expect(parseQueues({ queues: [{ queue: 3, ...name, calls: [] }] })).toEqual([{ queue: 3, name: '', calls: [] }]);
  });

  it('takes an empty list of queues as it is', () => {
    expect(parseQueues({ queues: [] })).toEqual([]);
  });
});

describe('requestPull', () => {
  it('POSTs the id as a form with cookies, follows no redirect, resolves when the reply names the call', async () => {
    const fetch = stubFetch(() => Response.json({ pulled: 'q 1&x=2' }));
    await expect(requestPull('q 1&x=2')).resolves.toBeUndefined();
    const [url, init] = fetch.mock.calls[0]!;
    expect(url).toBe('https://pbx.test:8443/softphone/queues/pull');
    expect(init).toMatchObject({ method: 'POST', credentials: 'include', cache: 'no-store', redirect: 'manual' });
    const request = new Request(url, init);
    expect(request.headers.get('content-type')).toMatch(/^application\/x-www-form-urlencoded/);
    expect(await request.text()).toBe('id=q+1%26x%3D2');
  });

  it.each([
    ['a JSON error', 409, '{"error":"call_gone"}', 'call_gone'],
    ['a JSON error that is not text', 400, '{"error":17}', '17'],
    ['a null error', 409, '{"error":null}', 'pull answered 409'],
    ['an empty body', 409, '', 'pull answered 409'],
    ['a body that is not JSON', 502, '<html>bad gateway</html>', 'pull answered 502'],
    ['JSON without an error', 500, '{"ok":false}', 'pull answered 500'],
  ])('fails on %s with the right message', async (_what, status, body, message) => {
    stubFetch(() => new Response(body, { status }));
    await expect(requestPull('a')).rejects.toEqual(new Error(message));
  });

  it('takes a call id the service gives back as a number', async () => {
    stubFetch(() => Response.json({ pulled: 4711 }));
    await expect(requestPull('4711')).resolves.toBeUndefined();
  });

  it.each([
    ['a sign-in page', 200, '<!doctype html><title>Innskráning</title>'],
    ['no body', 204, ''],
    ['an empty object', 200, '{}'],
    ['another call', 200, '{"pulled":"b"}'],
    ['the id inside a list', 200, '{"pulled":["a"]}'],
    ['JSON that is not an object', 200, '"a"'],
  ])('a success status with %s is a failed pull', async (_what, status, body) => {
    stubFetch(() => new Response(body || null, { status }));
    await expect(requestPull('a')).rejects.toEqual(new Error(`pull answered ${status} without the pulled call`));
  });

  it('a redirect (an expired session sent to the sign-in page) is a failed pull', async () => {
    stubFetch(() => ({ type: 'opaqueredirect', status: 0, ok: false }) as Response);
    await expect(requestPull('a')).rejects.toEqual(new Error('pull answered a redirect'));
  });

  it('gives up with a TimeoutError after 8000 ms', async () => {
    vi.useFakeTimers();
    stubFetch(never);
    const result = requestPull('a').catch((error: unknown) => error);
    await vi.advanceTimersByTimeAsync(8000);
    expect(await result).toMatchObject({ name: 'TimeoutError' });
  });
});
