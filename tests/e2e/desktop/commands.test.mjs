// The program's seven commands through the real bridge of the real shell: argument errors with their exact texts,
// the office-network probe against loopback listeners, and commands that answer while a slow probe runs.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { openListener, refusedPort, silentListener } from '../support/net.mjs';
import { shellCall } from '../support/shell-bridge.mjs';
import { startShellSession } from '../support/shell-session.mjs';

const notAllowedUrl = 'URL not allowed: the sign-in window opens only https addresses on pbx.test:8443';

describe('the program commands', () => {
  /** @type {Awaited<ReturnType<typeof startShellSession>>} */
  let session;

  // No tray host on this display: the program still starts.
  before(async () => (session = await startShellSession()));
  after(() => session?.stop());

  const call = (cmd, args = {}) => shellCall(session.page, cmd, args);

  it('answers each argument and name error with its exact text', async () => {
    const cases = [
      ['nope', {}, 'Command nope not found'],
      ['SHOW_MAIN', {}, 'Command SHOW_MAIN not found'],
      ['show_mai', {}, 'Command show_mai not found'],
      ['show_main ', {}, 'Command show_main  not found'],
      ['pause_media', {}, 'invalid args `paused` for command `pause_media`: command pause_media missing required key paused'],
      ['pause_media', { paused: 'true' }, 'invalid args `paused` for command `pause_media`: invalid type: string "true", expected a boolean'],
      ['can_reach', {}, 'invalid args `host` for command `can_reach`: command can_reach missing required key host'],
      ['can_reach', { port: 80 }, 'invalid args `host` for command `can_reach`: command can_reach missing required key host'],
      ['can_reach', { host: '127.0.0.1' }, 'invalid args `port` for command `can_reach`: command can_reach missing required key port'],
      ['can_reach', { host: '127.0.0.1', port: 70000 }, 'invalid args `port` for command `can_reach`: invalid value: integer `70000`, expected u16'],
      ['can_reach', { host: '127.0.0.1', port: 8089.5 }, 'invalid args `port` for command `can_reach`: invalid type: floating point `8089.5`, expected u16'],
      ['can_reach', { host: '127.0.0.1', port: '8089' }, 'invalid args `port` for command `can_reach`: invalid type: string "8089", expected u16'],
      ['can_reach', { host: 5, port: 1 }, 'invalid args `host` for command `can_reach`: invalid type: integer `5`, expected a string'],
      ['incoming_popup', { caller: 5 }, 'invalid args `caller` for command `incoming_popup`: invalid type: integer `5`, expected a string'],
      ['edge_login', {}, 'invalid args `url` for command `edge_login`: command edge_login missing required key url'],
      ['edge_login', { url: true }, 'invalid args `url` for command `edge_login`: invalid type: boolean `true`, expected a string'],
      ['edge_login', { url: 'sign me in' }, 'invalid URL: relative URL without a base'],
      ['edge_login', { url: 'https://:8443/ws' }, 'invalid URL: empty host'],
      ['edge_login', { url: 'http://pbx.test:8443/ws' }, notAllowedUrl],
      ['edge_login', { url: 'https://elsewhere.test/ws' }, notAllowedUrl],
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
      await new Promise((resolve) => setTimeout(resolve, 200));
      assert.deepEqual(open.stats, { connections: 1, bytes: 0 });

      const refusal = await timed({ host: '127.0.0.1', port: refused });
      assert.equal(refusal.result, false);
      assert.ok(refusal.ms < 300, `a refusal took ${refusal.ms} ms`);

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
      assert.ok(shownAfter < 300, `show_main answered after ${shownAfter} ms`);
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
