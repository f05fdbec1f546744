import { describe, expect, it, vi } from 'vitest';
import { FakeShell } from './fake-shell';
import { ShellChannel } from './shell-channel';

function openChannel() {
  const shell = new FakeShell();
  const channel = new ShellChannel(shell.connect);
  shell.open();
  return { shell, channel };
}

const settled = <T>(promise: Promise<T>) =>
  promise.then(
    (value) => ({ value }),
    (error: Error) => ({ error: error.message }),
  );

describe('commands', () => {
  it('settles each call once with its own reply, whatever order the replies come in', async () => {
    const { shell, channel } = openChannel();
    const first = settled(channel.invoke('app.version'));
    const second = settled(channel.invoke('can_reach', { host: '10.0.0.1', port: 443 }));
    const third = settled(channel.invoke('window.set_size', { width: 660, height: 640 }));
    expect(shell.posted).toEqual([
      { id: 1, cmd: 'app.version', args: {} },
      { id: 2, cmd: 'can_reach', args: { host: '10.0.0.1', port: 443 } },
      { id: 3, cmd: 'window.set_size', args: { width: 660, height: 640 } },
    ]);

    shell.refuse(3, 'window.set_size not allowed on window "incoming"');
    shell.answer(1, '0.1.10');
    // Noise a confused or hostile peer might send: none of it may settle or break anything.
    for (const noise of ['not json', '[1]', 'null', '{"id":"2","ok":true}', '{"id":99,"ok":true,"result":1}']) {
      shell.reply(noise);
    }
    shell.answer(1, 'second answer');
    shell.refuse(1, 'late error');
    shell.answer(2, false);

    expect(await first).toEqual({ value: '0.1.10' });
    expect(await second).toEqual({ value: false });
    expect(await third).toEqual({ error: 'window.set_size not allowed on window "incoming"' });
  });

  it.each([
    ['a result', { ok: true, result: { width: 720, height: 1280 } }, { value: { width: 720, height: 1280 } }],
    ['no result', { ok: true }, { value: null }],
    ['an error text', { ok: false, error: 'Command nope not found' }, { error: 'Command nope not found' }],
    ['a failure without text', { ok: false }, { error: 'nope failed' }],
  ])('turns a reply with %s into the call outcome', async (_, reply, outcome) => {
    const { shell, channel } = openChannel();
    const call = settled(channel.invoke('nope'));
    shell.reply(JSON.stringify({ id: 1, ...reply }));
    expect(await call).toEqual(outcome);
  });

  it('holds calls made before the channel is open and sends them in order once it is', async () => {
    const shell = new FakeShell();
    const channel = new ShellChannel(shell.connect);
    const version = channel.invoke('app.version');
    const name = channel.invoke('app.name');
    expect(shell.posted).toEqual([]);

    shell.open();
    expect(shell.commands()).toEqual(['app.version {}', 'app.name {}']);
    const late = channel.invoke('app.identifier');
    expect(shell.posted.map((request) => request.id)).toEqual([1, 2, 3]);

    shell.answer(2, 'Vestralun Softphone');
    shell.answer(1, '0.1.10');
    shell.answer(3, 'is.vestralun.softphone');
    expect(await Promise.all([version, name, late])).toEqual([
      '0.1.10',
      'Vestralun Softphone',
      'is.vestralun.softphone',
    ]);
  });

  it('rejects every call, waiting or new, when there is no shell to talk to', async () => {
    const channel = new ShellChannel(() => {
      throw new Error('not running inside the desktop shell');
    });
    await expect(channel.invoke('show_main')).rejects.toThrow('show_main: not running inside the desktop shell');
    await expect(channel.listen('incoming-action', () => undefined)).rejects.toThrow(
      'event.listen: not running inside the desktop shell',
    );
  });

  it('rejects the waiting calls when the channel opens without a bridge object', async () => {
    const shell = new FakeShell();
    const channel = new ShellChannel(shell.connect);
    const waiting = channel.invoke('incoming_caller');
    shell.openWithoutBridge();
    await expect(waiting).rejects.toThrow('incoming_caller: the shell offers no bridge object');
    await expect(channel.invoke('show_main')).rejects.toThrow('show_main: the shell offers no bridge object');
  });

  it('rejects arguments that are not JSON without sending anything', async () => {
    const { shell, channel } = openChannel();
    const cyclic: Record<string, unknown> = {};
    cyclic.self = cyclic;
    await expect(channel.invoke('pause_media', cyclic)).rejects.toThrow(/^pause_media: arguments are not JSON/);
    expect(shell.posted).toEqual([]);
  });
});

describe('events', () => {
  it('delivers each event to the handlers of that event only, once the shell has agreed to send it', async () => {
    const { shell, channel } = openChannel();
    const got: string[] = [];
    await channel.listen<string>('incoming-action', (payload) => got.push(`A1 ${payload}`));
    await channel.listen<string>('incoming-action', (payload) => got.push(`A2 ${payload}`));
    await channel.listen<boolean>('edge-login-waiting', (payload) => got.push(`W ${payload}`));
    expect(shell.commands()).toEqual([
      'event.listen {"event":"incoming-action"}',
      'event.listen {"event":"edge-login-waiting"}',
    ]);

    shell.push('incoming-action', 'answer');
    shell.push('edge-login-waiting', true);
    shell.push('other-event', 'x');
    shell.reply('{"event":"incoming-action","payload":"sent as a reply"}');
    shell.push('incoming-action', 'decline');
    expect(got).toEqual(['A1 answer', 'A2 answer', 'W true', 'A1 decline', 'A2 decline']);
  });

  it("hands each handler the sending window's label, and nothing for the shell's own events", async () => {
    const { shell, channel } = openChannel();
    const handler = vi.fn();
    await channel.listen('incoming-action', handler);
    shell.push('incoming-action', 'answer', 'incoming');
    shell.push('incoming-action', 'decline');
    shell.push('incoming-action', 'decline', { label: 'incoming' });
    expect(handler.mock.calls).toEqual([
      ['answer', 'incoming'],
      ['decline', undefined],
      ['decline', undefined],
    ]);
  });

  it('stops delivering to a handler once unlistened and tells the shell when the last one goes', async () => {
    const { shell, channel } = openChannel();
    const got: string[] = [];
    const handler = (payload: unknown) => got.push(`same ${String(payload)}`);
    const unlistenFirst = await channel.listen('incoming-action', handler);
    const unlistenSecond = await channel.listen('incoming-action', handler);

    unlistenFirst();
    shell.push('incoming-action', 'answer');
    expect(got).toEqual(['same answer']);
    expect(shell.commands()).toEqual(['event.listen {"event":"incoming-action"}']);

    unlistenSecond();
    unlistenSecond();
    unlistenFirst();
    shell.push('incoming-action', 'decline');
    expect(got).toEqual(['same answer']);
    expect(shell.commands()).toEqual([
      'event.listen {"event":"incoming-action"}',
      'event.unlisten {"event":"incoming-action"}',
    ]);

    await channel.listen('incoming-action', handler);
    shell.push('incoming-action', 'decline');
    expect(got).toEqual(['same answer', 'same decline']);
    expect(shell.commands().at(-1)).toBe('event.listen {"event":"incoming-action"}');
  });

  it('rejects a refused subscription, delivers nothing for it and asks again next time', async () => {
    const { shell, channel } = openChannel();
    shell.autoReply = () => ({ ok: false, error: 'event.listen not allowed on window "incoming"' });
    const handler = vi.fn();
    await expect(channel.listen('edge-login-waiting', handler)).rejects.toThrow(
      'event.listen not allowed on window "incoming"',
    );
    shell.push('edge-login-waiting', true);
    expect(handler).not.toHaveBeenCalled();

    shell.autoReply = () => ({ ok: true, result: null });
    await channel.listen('edge-login-waiting', handler);
    shell.push('edge-login-waiting', false);
    expect(handler).toHaveBeenCalledExactlyOnceWith(false, undefined);
    expect(shell.commands()).toEqual([
      'event.listen {"event":"edge-login-waiting"}',
      'event.listen {"event":"edge-login-waiting"}',
    ]);
  });

  it('keeps delivering to the other handlers when one throws, and still reports the error', async () => {
    const { shell, channel } = openChannel();
    const reported: unknown[] = [];
    vi.stubGlobal('queueMicrotask', (task: () => void) => {
      try {
        task();
      } catch (error) {
        reported.push(error);
      }
    });
    const after = vi.fn();
    await channel.listen('incoming-action', () => {
      throw new Error('broken view');
    });
    await channel.listen('incoming-action', after);
    shell.push('incoming-action', 'answer');
    expect(after).toHaveBeenCalledExactlyOnceWith('answer', undefined);
    expect(reported).toEqual([new Error('broken view')]);
  });
});
