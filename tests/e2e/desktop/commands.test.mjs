// The program's seven commands through the real bridge of the real shell: argument errors with their exact texts,
// the office-network probe against loopback listeners, and commands that answer while a slow probe runs.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { xTool } from '../support/display.mjs';
import { openListener, refusedPort, silentListener } from '../support/net.mjs';
import { eventually } from '../support/poll.mjs';
import { shellCall } from '../support/shell-bridge.mjs';
import { startShellSession } from '../support/shell-session.mjs';
import { programWindows, windowInfo } from '../support/x11.mjs';

const notAllowedUrl = 'URL not allowed: the sign-in window opens only https addresses on pbx.test:8443';

describe('the program commands', () => {
  /** @type {Awaited<ReturnType<typeof startShellSession>>} */
  let session;

  // No tray host on this display: the program still starts.
  before(async () => (session = await startShellSession()));
  after(() => session?.stop());

  const call = (cmd, args = {}) => shellCall(session.page, cmd, args);

  it('answers each argument and name error with its exact text', async () => {
    // The full tables of argument and address errors are the unit tests'; here one of each kind, through the bridge.
    const cases = [
      ['show_mai', {}, 'Command show_mai not found'],
      ['pause_media', {}, 'invalid args `paused` for command `pause_media`: command pause_media missing required key paused'],
      ['can_reach', { host: '127.0.0.1', port: 70000 }, 'invalid args `port` for command `can_reach`: invalid value: integer `70000`, expected u16'],
      ['incoming_popup', { caller: 5 }, 'invalid args `caller` for command `incoming_popup`: invalid type: integer `5`, expected a string'],
      ['edge_login', { url: 'sign me in' }, 'invalid URL: relative URL without a base'],
      ['edge_login', { url: 'http://pbx.test:8443/ws' }, notAllowedUrl],
    ];
    for (const [cmd, args, error] of cases) {
      const reply = await call(cmd, args);
      assert.deepEqual({ ok: reply.ok, error: reply.error }, { ok: false, error }, `${cmd} ${JSON.stringify(args)}`);
    }
    // Nothing was stored by the refused popup, and no window was made.
    assert.equal((await call('incoming_caller')).result, '');
    assert.equal((await call('show_login')).result, null);
  });

  it('answers the commands that take no arguments, ignoring extra keys', async () => {
    for (const [cmd, args, result] of [
      ['show_main', {}, null],
      ['show_main', { extra: [1] }, null],
      ['show_login', {}, null],
      ['incoming_caller', { caller: 'x' }, ''],
      ['pause_media', { paused: false, extra: 1 }, null],
      ['incoming_popup', {}, null],
      ['incoming_popup', { caller: null }, null],
    ])
      assert.deepEqual((await call(cmd, args)).result, result, `${cmd} ${JSON.stringify(args)}`);
  });

  it('minimises the main window on close when no tray host could bring it back, and keeps running', async () => {
    const [main] = await eventually(() => programWindows(session.screen.env).then((w) => w.length && w), 10000, 'no main window');
    await xTool(session.screen.env, 'wmctrl', ['-i', '-c', String(main.id)]);
    await eventually(
      async () => /window state: Iconic/.test(await xTool(session.screen.env, 'xprop', ['-id', String(main.id), 'WM_STATE'])),
      10000,
      'the main window was not minimised',
    );
    assert.equal(session.shell.process.running, true);
    // "Opna" and a second launch bring it back the same way as show_main.
    assert.equal((await call('show_main')).result, null);
    await eventually(async () => (await windowInfo(session.screen.env, main.id)).mapped, 10000, 'the main window stayed minimised');
  });

  it('probes an open, a refused and a silent port', async () => {
    const open = await openListener();
    const refused = await refusedPort();
    const silent = await silentListener();
    try {
      const timed = async (args) => {
        const start = Date.now();
        const reply = await call('can_reach', args);
        return { ...reply, ms: Date.now() - start };
      };
      const reached = await timed({ host: '127.0.0.1', port: open.port, lan: true, name: 'office' });
      assert.equal(reached.result, true);
      // The listener learns of the connection on its own time, after the probe has answered or before.
      await eventually(() => open.stats.connections > 0, 5000, 'the probe reached the listener');
      assert.deepEqual(open.stats, { connections: 1, bytes: 0 });

      const refusal = await timed({ host: '127.0.0.1', port: refused });
      assert.equal(refusal.result, false);
      // A refusal answers at once, without waiting for the probe's time-out (a silent port below).
      assert.ok(refusal.ms < 390, `a refusal took ${refusal.ms} ms`);

      const silence = await timed({ host: '127.0.0.1', port: silent.port });
      assert.equal(silence.result, false);
      assert.ok(silence.ms >= 390 && silence.ms < 1500, `a silent port took ${silence.ms} ms`);

      for (const [args, what] of /** @type {[object, string][]} */ ([
        [{ host: '127.0.0.1', port: 0 }, 'port 0'],
        [{ host: '', port: open.port }, 'empty host'],
        [{ host: 'nowhere.invalid', port: open.port }, 'unresolvable name'],
      ]))
        assert.equal((await call('can_reach', args)).result, false, what);
      assert.equal(open.stats.connections, 1);

      const open6 = await openListener('::1');
      try {
        assert.equal((await call('can_reach', { host: '::1', port: open6.port })).result, true, 'an IPv6 address');
        await eventually(() => open6.stats.connections > 0, 5000, 'the probe reached the IPv6 listener');
        assert.equal(open6.stats.connections, 1);
      } finally {
        await open6.close();
      }
    } finally {
      await open.close();
      await silent.close();
    }
  });

  it('answers other commands while slow probes run', async () => {
    const silent = await silentListener();
    try {
      const start = Date.now();
      const probes = Array.from({ length: 6 }, () =>
        call('can_reach', { host: '127.0.0.1', port: silent.port }).then((reply) => ({ ...reply, ms: Date.now() - start })),
      );
      const shown = await call('show_main');
      const shownAfter = Date.now() - start;
      const caller = await call('incoming_caller');
      const answers = await Promise.all(probes);

      assert.equal(shown.result, null);
      assert.equal(caller.result, '');
      // Not held behind the probes: answered before the first of them gave up at its time limit (on a busy machine
      // the way there and back alone may take longer than an idle one's 300 ms).
      const firstProbe = Math.min(...answers.map((a) => a.ms));
      assert.ok(shownAfter < firstProbe, `show_main answered after ${shownAfter} ms, the first probe after ${firstProbe} ms`);
      for (const answer of answers) {
        assert.equal(answer.result, false);
        assert.ok(answer.ms >= 390, `a probe answered after ${answer.ms} ms`);
      }
      // The probes ran side by side: together they took about one time limit, not six.
      assert.ok(Math.max(...answers.map((a) => a.ms)) < 1500, `probes: ${answers.map((a) => a.ms)}`);
    } finally {
      await silent.close();
    }
  });
});
