import { beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeShell } from './fake-shell';

// The module reads the shell's globals once when it loads, as the page does.
async function loadBridge(globals: Record<string, unknown>) {
  for (const [name, value] of Object.entries(globals)) vi.stubGlobal(name, value);
  return import('./index');
}

beforeEach(() => {
  vi.resetModules();
});

describe('window detection', () => {
  const transport = { send: () => undefined };
  const shell = (label?: unknown) => ({ qt: { webChannelTransport: transport }, __shellWindow: { label } });
  it.each([
    ['a plain browser', {}, false, 'main'],
    ['a plain browser with a stray label', { __shellWindow: { label: 'incoming' } }, false, 'main'],
    ['a qt object without transport', { qt: {}, __shellWindow: { label: 'incoming' } }, false, 'main'],
    ['the main window', shell('main'), true, 'main'],
    ['the incoming window', shell('incoming'), true, 'incoming'],
    ['the shell without a label', { qt: { webChannelTransport: transport } }, true, 'main'],
    ['the shell with a bad label', shell(7), true, 'main'],
  ])('in %s', async (_, globals, inside, label) => {
    const bridge = await loadBridge(globals);
    expect(bridge.insideShell).toBe(inside);
    expect(bridge.windowLabel).toBe(label);
  });
});

describe('inside the shell', () => {
  async function connected() {
    const shell = new FakeShell();
    const transport = { send: () => undefined };
    const channels: unknown[] = [];
    class QWebChannel {
      constructor(given: unknown, ready: (channel: { objects: Record<string, unknown> }) => void) {
        channels.push(given);
        // QWebChannel calls back only after the shell has answered its init message.
        setTimeout(() => ready({ objects: { bridge: shell.bridge } }), 0);
      }
    }
    const bridge = await loadBridge({ qt: { webChannelTransport: transport }, QWebChannel });
    return { shell, bridge, channels, transport };
  }

  it('opens one channel on the shell transport, on first use, and runs the framework commands', async () => {
    const { shell, bridge, channels, transport } = await connected();
    expect(channels).toEqual([]);
    shell.autoReply = ({ cmd }) =>
      ({
        'app.version': { ok: true, result: '0.1.10' },
        'window.inner_size': { ok: true, result: { width: 720, height: 1280 } },
        'window.scale_factor': { ok: true, result: 2 },
        'window.set_size': { ok: true, result: null },
        'event.emit_to': { ok: true, result: null },
      } as const)[cmd];

    expect(await bridge.appVersion()).toBe('0.1.10');
    expect(await bridge.innerSize()).toEqual({ width: 720, height: 1280 });
    expect(await bridge.scaleFactor()).toBe(2);
    await bridge.setSize(660, 640);
    await bridge.emitTo('main', 'incoming-action', 'answer');
    expect(channels).toEqual([transport]);
    expect(shell.commands()).toEqual([
      'app.version {}',
      'window.inner_size {}',
      'window.scale_factor {}',
      'window.set_size {"width":660,"height":640}',
      'event.emit_to {"target":"main","event":"incoming-action","payload":"answer"}',
    ]);
  });

  it.each([
    ['appVersion', 'app.version', 10],
    ['innerSize', 'window.inner_size', { width: 720 }],
    ['scaleFactor', 'window.scale_factor', 0],
  ] as const)('%s rejects an answer of the wrong shape', async (name, cmd, result) => {
    const { shell, bridge } = await connected();
    shell.autoReply = () => ({ ok: true, result });
    await expect(bridge[name]()).rejects.toThrow(`${cmd}: unexpected answer ${JSON.stringify(result)}`);
  });

  it('sends each program command with its arguments and checks its reply', async () => {
    const { shell, bridge } = await connected();
    const replies: Record<string, unknown> = { can_reach: true, incoming_caller: 'Anna' };
    shell.autoReply = ({ cmd }) => ({ ok: true, result: cmd in replies ? replies[cmd] : null });
    expect(await bridge.canReach({ host: 'pbx.lan', port: 5060, extra: 1 } as never)).toBe(true);
    await bridge.edgeLogin('https://pbx.test/softphone/ok');
    await bridge.showLogin();
    await bridge.incomingPopup('Anna');
    await bridge.incomingPopup(null);
    expect(await bridge.incomingCaller()).toBe('Anna');
    await bridge.showMain();
    await bridge.pauseMedia(true);
    await bridge.sendIncomingAction('decline');
    expect(shell.commands()).toEqual([
      'can_reach {"host":"pbx.lan","port":5060}',
      'edge_login {"url":"https://pbx.test/softphone/ok"}',
      'show_login {}',
      'incoming_popup {"caller":"Anna"}',
      'incoming_popup {"caller":null}',
      'incoming_caller {}',
      'show_main {}',
      'pause_media {"paused":true}',
      'event.emit_to {"target":"main","event":"incoming-action","payload":"decline"}',
    ]);
  });

  it.each([
    ['canReach', 'can_reach', 'yes'],
    ['incomingCaller', 'incoming_caller', null],
  ] as const)('%s rejects an answer of the wrong shape', async (name, cmd, result) => {
    const { shell, bridge } = await connected();
    shell.autoReply = () => ({ ok: true, result });
    await expect(bridge[name]({ host: 'h', port: 1 })).rejects.toThrow(`${cmd}: unexpected answer`);
  });

  it('passes the sign-in waiting flag and the incoming-window presses to their listeners', async () => {
    const { shell, bridge } = await connected();
    const waiting = vi.fn();
    const actions = vi.fn();
    await bridge.listenEdgeLoginWaiting(waiting);
    await bridge.listenIncomingAction(actions);
    shell.push('edge-login-waiting', true);
    shell.push('edge-login-waiting', 'yes');
    shell.push('edge-login-waiting', false);
    shell.push('incoming-action', 'answer', 'incoming');
    shell.push('incoming-action', 'decline', 'incoming');
    shell.push('incoming-action', 'something else', 'edge-login');
    shell.push('incoming-action', 'answer');
    shell.push('incoming-action', 'answer', 7);
    expect(waiting.mock.calls).toEqual([[true], [false]]);
    expect(actions.mock.calls).toEqual([
      ['answer', 'incoming'],
      ['decline', 'incoming'],
      ['decline', 'edge-login'],
      ['answer', undefined],
      ['answer', undefined],
    ]);
  });

  it('delivers events pushed through the channel to listeners', async () => {
    const { shell, bridge } = await connected();
    const handler = vi.fn();
    const unlisten = await bridge.listen('edge-login-waiting', handler);
    shell.push('edge-login-waiting', true);
    unlisten();
    shell.push('edge-login-waiting', false);
    expect(handler).toHaveBeenCalledExactlyOnceWith(true, undefined);
  });
});

describe('outside the shell', () => {
  it('rejects commands with a clear error and creates no channel', async () => {
    const QWebChannel = vi.fn();
    const bridge = await loadBridge({ QWebChannel });
    await expect(bridge.appVersion()).rejects.toThrow('app.version: not running inside the desktop shell');
    await expect(bridge.invoke('can_reach', { host: 'h', port: 1 })).rejects.toThrow(
      'can_reach: not running inside the desktop shell',
    );
    expect(QWebChannel).not.toHaveBeenCalled();
  });

  it('rejects commands when the shell gave a transport but no QWebChannel', async () => {
    const bridge = await loadBridge({ qt: { webChannelTransport: {} } });
    await expect(bridge.invoke('show_main')).rejects.toThrow('show_main: the shell provided no QWebChannel');
  });
});
