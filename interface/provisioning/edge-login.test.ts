import { beforeEach, describe, expect, it, vi } from 'vitest';

// The bridge as the shell (or its absence) presents it; every test loads the module afresh, as a page does.
const shell = vi.hoisted(() => ({
  inside: true,
  edgeLogin: vi.fn((_url: string) => Promise.resolve()),
  showLogin: vi.fn(() => Promise.resolve()),
  listeners: [] as ((waiting: boolean) => void)[],
  listenAnswer: () => Promise.resolve(() => undefined),
}));
vi.mock('../bridge', () => ({
  get insideShell() {
    return shell.inside;
  },
  edgeLogin: (url: string) => shell.edgeLogin(url),
  showLogin: () => shell.showLogin(),
  listenEdgeLoginWaiting: (handler: (waiting: boolean) => void) => {
    shell.listeners.push(handler);
    return shell.listenAnswer();
  },
}));

const load = () => import('./edge-login');

beforeEach(() => {
  vi.resetModules();
  shell.inside = true;
  shell.listeners.length = 0;
  shell.listenAnswer = () => Promise.resolve(() => undefined);
  shell.edgeLogin.mockClear();
  shell.showLogin.mockClear();
});

describe('signInPageUrl', () => {
  it.each([
    ['wss://pbx.test:8443/ws', 'https://pbx.test:8443/ws'],
    ['WSS://pbx.example.is/ws?x=1', 'https://pbx.example.is/ws?x=1'],
  ])('turns %s into %s', async (given, wanted) => {
    expect((await load()).signInPageUrl(given)).toBe(wanted);
  });

  const refused = ['ws://pbx.test/ws', 'https://pbx.test/ws', 'pbx.test', '', 'ws://pbx.test/wss:'];
  it.each(refused)('refuses %j', async (given) => {
    const { signInPageUrl } = await load();
    expect(() => signInPageUrl(given)).toThrow('needs a wss: address');
  });
});

describe('edgeLogin', () => {
  it('inside the shell opens the sign-in page of the built-in address, or of a given one', async () => {
    const { edgeLogin } = await load();
    await edgeLogin();
    await edgeLogin('wss://other.test/ws');
    expect(shell.edgeLogin.mock.calls).toEqual([['https://pbx.test:8443/ws'], ['https://other.test/ws']]);
  });

  it('fails with the shell\'s error text, and refuses a ws: address without asking the shell', async () => {
    const { edgeLogin } = await load();
    shell.edgeLogin.mockRejectedValueOnce(new Error('a window labelled "edge-login" already exists'));
    await expect(edgeLogin()).rejects.toThrow('already exists');
    await expect(edgeLogin('ws://pbx.test/ws')).rejects.toThrow('needs a wss: address');
    expect(shell.edgeLogin).toHaveBeenCalledTimes(1);
  });

  it('outside the shell does nothing', async () => {
    shell.inside = false;
    const { edgeLogin, showLogin } = await load();
    await edgeLogin();
    showLogin();
    expect(shell.edgeLogin).not.toHaveBeenCalled();
    expect(shell.showLogin).not.toHaveBeenCalled();
  });
});

describe('the waiting flag', () => {
  it('follows the shell\'s events once subscribed, listening only once, for the life of the page', async () => {
    const { isEdgeLoginWaiting, subscribeEdgeLoginWaiting } = await load();
    const seen: boolean[] = [];
    const stop = subscribeEdgeLoginWaiting(() => seen.push(isEdgeLoginWaiting()));
    subscribeEdgeLoginWaiting(() => undefined)();
    expect(shell.listeners).toHaveLength(1);
    shell.listeners[0]!(true);
    expect(isEdgeLoginWaiting()).toBe(true);
    shell.listeners[0]!(false);
    stop();
    shell.listeners[0]!(true);
    expect(seen).toEqual([true, false]);
    expect(isEdgeLoginWaiting()).toBe(true);
  });

  it('listens again at the next subscription when the first could not', async () => {
    shell.listenAnswer = () => Promise.reject(new Error('not running inside the desktop shell'));
    const { subscribeEdgeLoginWaiting } = await load();
    subscribeEdgeLoginWaiting(() => undefined);
    await Promise.resolve();
    await Promise.resolve();
    shell.listenAnswer = () => Promise.resolve(() => undefined);
    subscribeEdgeLoginWaiting(() => undefined);
    expect(shell.listeners).toHaveLength(2);
  });

  it('is listened to from the first sign-in on, before the sign-in window is asked for', async () => {
    const { edgeLogin, isEdgeLoginWaiting, subscribeEdgeLoginWaiting } = await load();
    const order: string[] = [];
    shell.edgeLogin.mockImplementationOnce(async () => void order.push(`edge_login, ${shell.listeners.length}`));
    await edgeLogin();
    expect(order).toEqual(['edge_login, 1']);
    shell.listeners[0]!(true);
    const seen = vi.fn();
    subscribeEdgeLoginWaiting(seen);
    expect(isEdgeLoginWaiting()).toBe(true);
    expect(shell.listeners).toHaveLength(1);
  });

  it('outside the shell is never listened to and stays false', async () => {
    shell.inside = false;
    const { isEdgeLoginWaiting, subscribeEdgeLoginWaiting } = await load();
    subscribeEdgeLoginWaiting(() => undefined);
    expect(shell.listeners).toHaveLength(0);
    expect(isEdgeLoginWaiting()).toBe(false);
  });
});

describe('showLogin', () => {
  it('asks the shell without waiting, and a refusal goes no further than the log', async () => {
    const { showLogin } = await load();
    shell.showLogin.mockRejectedValueOnce(new Error('gone'));
    expect(showLogin()).toBeUndefined();
    expect(shell.showLogin).toHaveBeenCalledTimes(1);
  });
});
