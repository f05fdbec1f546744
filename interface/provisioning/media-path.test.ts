import { describe, expect, it, vi } from 'vitest';
import type { ConfigDocument, ConfigTurn } from './config-document';
import { canReach, iceServerProvider, type MediaPathDeps, turnExpiring } from './media-path';

const now = 1_800_000_000_000;
const turn = (expiresAt: number, username = 'old'): ConfigTurn => ({
  urls: ['turn:127.0.0.1:3478?transport=udp'],
  username,
  credential: `${username}-secret`,
  expiresAt,
});
const doc = (t: ConfigTurn | undefined, lan: unknown = { host: '10.0.0.1', port: 5061 }) =>
  ({
    sip: { wsUrl: 'wss://pbx.test:8443/ws', extension: '1001', password: 'pw' },
    user: { displayName: 'Anna', login: 'anna' },
    directory: [],
    turn: t,
    lan,
  }) as ConfigDocument;

/** A provider over fakes: `reachable` answers the probe, `loads` answer the configuration requests in turn. */
function provider(document: ConfigDocument, reachable: boolean | Error, loads: (ConfigDocument | Error)[] = []) {
  const calls: string[] = [];
  const deps: MediaPathDeps = {
    canReach: vi.fn((target) => {
      calls.push(`probe ${target.host}:${target.port}`);
      return reachable instanceof Error ? Promise.reject(reachable) : Promise.resolve(reachable);
    }),
    fetchConfig: vi.fn(() => {
      calls.push('fetch');
      const next = loads.shift() ?? new Error('config service answered 401');
      return next instanceof Error ? Promise.reject(next) : Promise.resolve(next);
    }),
    edgeLogin: vi.fn((url: string) => {
      calls.push(`sign in ${url}`);
      return Promise.resolve();
    }),
    now: () => now,
  };
  return { run: iceServerProvider(document, deps), calls };
}

const entry = (t: ConfigTurn) => [{ urls: t.urls, username: t.username, credential: t.credential }];

describe('turnExpiring', () => {
  it.each([
    [now / 1000 + 300, false],
    [now / 1000 + 299, true],
    [now / 1000 + 299.5, true],
    [now / 1000 - 10, true],
    [undefined, false],
  ])('expiresAt %s → %s', (expiresAt, expiring) => {
    expect(turnExpiring({ ...turn(0), expiresAt: expiresAt as number }, now)).toBe(expiring);
  });
});

describe('the ICE-server provider', () => {
  it('on the office network: no ICE servers, even with credentials long expired, and no request', async () => {
    const { run, calls } = provider(doc(turn(0)), true);
    expect(await run()).toEqual([]);
    expect(calls).toEqual(['probe 10.0.0.1:5061']);
  });

  it('elsewhere: the one TURN entry of the document while it has 300 s or more left', async () => {
    const fresh = turn(now / 1000 + 300);
    const { run, calls } = provider(doc(fresh), false);
    expect(await run()).toEqual(entry(fresh));
    expect(calls).toEqual(['probe 10.0.0.1:5061']);
  });

  it('renews expiring credentials first, and keeps the renewal for the next calls', async () => {
    const renewed = turn(now / 1000 + 3600, 'new');
    const { run, calls } = provider(doc(turn(now / 1000 + 299)), false, [doc(renewed)]);
    expect(await run()).toEqual(entry(renewed));
    expect(await run()).toEqual(entry(renewed));
    expect(calls).toEqual(['probe 10.0.0.1:5061', 'fetch', 'probe 10.0.0.1:5061']);
  });

  it("after a renewal, the new document's TURN server and office-network address are the ones used", async () => {
    const renewed = { ...turn(now / 1000 + 3600, 'new'), urls: ['turn:turn2.pbx.test:443?transport=tcp'] };
    const document = doc(renewed, { host: '10.0.0.2', port: 443 });
    const { run, calls } = provider(doc(turn(now / 1000 + 299)), false, [document]);
    expect(await run()).toEqual(entry(renewed));
    expect(await run()).toEqual(entry(renewed));
    expect(calls).toEqual(['probe 10.0.0.1:5061', 'fetch', 'probe 10.0.0.2:443']);
  });

  it('signs in again once when the renewal is refused, on the sign-in page of the document\'s server', async () => {
    const renewed = turn(now / 1000 + 3600, 'new');
    const { run, calls } = provider(doc(turn(0)), false, [new Error('config service answered 401'), doc(renewed)]);
    expect(await run()).toEqual(entry(renewed));
    expect(calls).toEqual(['probe 10.0.0.1:5061', 'fetch', 'sign in wss://pbx.test:8443/ws', 'fetch']);
  });

  it.each([
    ['the second request fails', [new Error('a'), new Error('config service answered 401')]],
    ['the probe is refused', [], new Error('invalid args `host` for command `can_reach`')],
    ['the document has no TURN server', [], false, doc(undefined)],
    ['every TURN address was dropped when read', [], false, doc({ ...turn(now / 1000 + 3600), urls: [] })],
    ['the renewed document has no TURN server', [doc(undefined)], false, doc(turn(0))],
  ])('fails the run when %s, keeping the held document', async (_, loads, reachable = false, start = doc(turn(0))) => {
    const { run } = provider(start, reachable as boolean | Error, loads as Error[]);
    await expect(run()).rejects.toThrow('Ekki tókst að finna leið fyrir hljóð símtalsins');
  });

  it('fails the run when the sign-in fails, and the next run starts from the same document', async () => {
    const held = doc(turn(0));
    const deps = {
      canReach: () => Promise.resolve(false),
      fetchConfig: vi.fn((): Promise<ConfigDocument> => Promise.reject(new Error('config service answered 401'))),
      edgeLogin: vi.fn(() => Promise.reject(new Error('the sign-in page needs a wss: address'))),
      now: () => now,
    };
    const run = iceServerProvider(held, deps);
    const failed = await run().catch((error: Error) => error);
    expect((failed as Error).cause).toEqual(new Error('the sign-in page needs a wss: address'));
    deps.fetchConfig.mockResolvedValueOnce(doc(turn(now / 1000 + 999, 'new')));
    expect(await run()).toEqual(entry(turn(0, 'new')));
  });
});

describe('canReach outside the shell', () => {
  it('is false at once, even for a target it cannot read', async () => {
    await expect(canReach({ host: '127.0.0.1', port: 8443 })).resolves.toBe(false);
    await expect(canReach(undefined as never)).resolves.toBe(false);
  });
});
