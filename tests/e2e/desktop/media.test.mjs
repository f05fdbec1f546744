// Pausing other programs' media from the real shell on a private session bus: real mpv players checked with
// playerctl, players that never answer, and the exit path that resumes what was paused.
import assert from 'node:assert/strict';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { Players, startSessionBus, writeTone } from '../support/mpris.mjs';
import { holds } from '../support/poll.mjs';
import { signalProcess, waitForExit } from '../support/processes.mjs';
import { shellCall } from '../support/shell-bridge.mjs';
import { startShellSession } from '../support/shell-session.mjs';

describe('pausing other media', () => {
  let bus;
  let folder;
  let players;
  /** @type {Awaited<ReturnType<typeof startShellSession>>} */
  let session;
  let music;
  let video;

  before(async () => {
    bus = await startSessionBus();
    folder = await mkdtemp(path.join(tmpdir(), 'vestralun-media-'));
    await writeTone(path.join(folder, 'tone.wav'));
    players = new Players(bus.env, path.join(folder, 'tone.wav'));
    music = await players.mpv();
    video = await players.mpv({ paused: true });
    // One that never answers anything, one that answers its status but no command.
    await players.silent('org.mpris.MediaPlayer2.hung');
    // Seven more that never answer: a whole pause or resume still takes about a second.
    for (let i = 1; i < 8; i++) await players.silent(`org.mpris.MediaPlayer2.hung${i}`);
    session = await startShellSession({ env: bus.env });
  });

  after(async () => {
    await session?.stop();
    await players?.stop();
    await bus?.stop();
    if (folder) await rm(folder, { recursive: true, force: true });
  });

  const timed = async (cmd, args) => {
    const start = Date.now();
    const reply = await shellCall(session.page, cmd, args);
    return { reply, ms: Date.now() - start };
  };
  const pause = async (paused) => {
    // Asked beside a command that answers at once: on a busy machine both answers come late by the same way there
    // and back, and what the pause takes beyond the other is its own.
    const [pausing, plain] = await Promise.all([timed('pause_media', { paused }), timed('app.version', {})]);
    assert.equal(pausing.reply.result, null);
    // The answer does not wait for the players: waiting would take at least the 1 s deadline of a pause past the
    // players that never answer.
    assert.ok(pausing.ms - plain.ms < 1000, `pause_media took ${pausing.ms} ms, app.version ${plain.ms} ms beside it`);
  };

  it('pauses and resumes within about a second, past eight players that never answer', async () => {
    for (const [paused, wanted] of /** @type {[boolean, string][]} */ ([[true, 'Paused'], [false, 'Playing']])) {
      const start = Date.now();
      await pause(paused);
      await players.waitForStatus(music, wanted, 10000);
      const took = Date.now() - start;
      // Bounded as a whole: asked one after another, the eight silent players would hold it for 8 s.
      assert.ok(took < 5000, `${wanted} after ${took} ms`);
    }
  });

  it('pauses only what plays and resumes only that, past a player that never answers', async () => {
    await pause(true);
    await players.waitForStatus(music, 'Paused', 10000);
    assert.equal(await players.status(video), 'Paused');

    await pause(true); // already paused: nothing more
    await pause(false);
    await players.waitForStatus(music, 'Playing', 10000);
    await holds(async () => (await players.status(video)) === 'Paused', 500, 'a player paused by the user stays paused');
  });

  it('leaves alone what the user resumed or stopped during the call', async () => {
    const other = await players.mpv();
    await pause(true);
    await players.waitForStatus(music, 'Paused', 10000);
    await players.waitForStatus(other, 'Paused', 10000);
    await players.control(other, 'stop');
    await players.waitForStatus(other, 'Stopped');
    await pause(false);
    await players.waitForStatus(music, 'Playing', 10000);
    await holds(async () => (await players.status(other)) === 'Stopped', 500, 'a player the user stopped stays stopped');
  });

  it('leaves nothing paused after a quick pause and resume', async () => {
    for (let round = 0; round < 3; round++) {
      await Promise.all([
        shellCall(session.page, 'pause_media', { paused: true }),
        shellCall(session.page, 'pause_media', { paused: false }),
      ]);
      // Both are answered; once what they set going has left the music playing, nothing more pauses it.
      await players.waitForStatus(music, 'Playing', 10000);
      await holds(async () => (await players.status(music)) === 'Playing', 3000, `round ${round}: the music plays`);
    }
  });

  // Each way out ends the shell: a new one is started for the next.
  for (const [how, end] of /** @type {[string, () => Promise<void>][]} */ ([
    ['SIGTERM (the session ends)', async () => signalProcess(session.shell.process, 'SIGTERM')],
    ['SIGINT', async () => signalProcess(session.shell.process, 'SIGINT')],
    ['the X connection going away', () => session.screen.stop()],
  ])) {
    it(`resumes paused media on the way out and ends with 0: ${how}`, async () => {
      if (!session.shell.process.running) await session.relaunch();
      await pause(true);
      await players.waitForStatus(music, 'Paused', 10000);
      const start = Date.now();
      await end();
      assert.deepEqual(await waitForExit(session.shell.process, 20000), { code: 0, signal: null }, session.shell.process.output);
      // Past eight players that never answer (one after another they would hold the exit for 8 s).
      assert.ok(Date.now() - start < 6000, `the exit took ${Date.now() - start} ms`);
      await players.waitForStatus(music, 'Playing', 5000);
      assert.equal(await players.status(video), 'Paused');
    });
  }
});
