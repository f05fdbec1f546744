// Helpers for the desktop tests: X window facts, loopback listeners, a private session bus with MPRIS players.
import { execFile } from 'node:child_process';
import { once } from 'node:events';
import { createServer } from 'node:net';
import path from 'node:path';
import { promisify } from 'node:util';
import { setTimeout as sleep } from 'node:timers/promises';
import { startProcess, stopProcessGroup } from '../support/processes.mjs';
import { repoRoot } from '../support/shell.mjs';

const run = promisify(execFile);
const helpers = path.join(repoRoot, 'build/shell/src/platform/tests');

export const title = 'Vestralun sími';

/** Polls `check` until it returns a truthy value, which is returned; fails after `timeoutMs`. */
export async function eventually(check, timeoutMs, what) {
  const deadline = Date.now() + timeoutMs;
  let last;
  while (Date.now() < deadline) {
    try {
      const value = await check();
      if (value) return value;
      last = value;
    } catch (error) {
      last = error.message;
    }
    await sleep(100);
  }
  throw new Error(`${what} within ${timeoutMs} ms (last: ${JSON.stringify(last)})`);
}

async function x(env, command, args) {
  return (await run(command, args, { env, timeout: 10000 })).stdout;
}

/** Geometry and map state of one X window, as xwininfo reports it (physical pixels). */
export async function windowInfo(env, id) {
  const text = await x(env, 'xwininfo', ['-id', String(id)]);
  const number = (label) => Number(new RegExp(`${label}:\\s+(-?\\d+)`).exec(text)[1]);
  return {
    x: number('Absolute upper-left X'),
    y: number('Absolute upper-left Y'),
    width: number('Width'),
    height: number('Height'),
    mapped: /Map State:\s+IsViewable/.test(text),
  };
}

/** The atoms of one window property (`_NET_WM_STATE`, ...). */
export async function atoms(env, id, property) {
  const text = await x(env, 'xprop', ['-id', String(id), property]);
  return (/=\s*(.*)$/m.exec(text)?.[1] ?? '').split(',').map((atom) => atom.trim()).filter(Boolean);
}

/** Top-level windows the window manager manages, bottom to top. */
export async function stackingOrder(env) {
  const text = await x(env, 'xprop', ['-root', '_NET_CLIENT_LIST_STACKING']);
  return [...text.matchAll(/0x[0-9a-f]+/g)].map((match) => Number(match[0]));
}

export async function activeWindow(env) {
  return Number((await x(env, 'xdotool', ['getactivewindow'])).trim());
}

/** Managed top-level windows with the program's title, with their geometry. */
export async function programWindows(env) {
  const windows = [];
  for (const id of await stackingOrder(env)) {
    const name = await x(env, 'xprop', ['-id', String(id), '_NET_WM_NAME']).catch(() => '');
    if (name.includes(`"${title}"`)) windows.push({ id, ...(await windowInfo(env, id)) });
  }
  return windows;
}

/** The work area `[x, y, width, height]` of the first desktop. */
export async function workArea(env) {
  const text = await x(env, 'xprop', ['-root', '_NET_WORKAREA']);
  return /=\s*(\d+), (\d+), (\d+), (\d+)/.exec(text).slice(1, 5).map(Number);
}

/** A loopback port that accepts connections; `connections` counts them, `bytes` what they sent. */
export async function openListener() {
  const server = createServer();
  const stats = { connections: 0, bytes: 0 };
  server.on('connection', (socket) => {
    stats.connections++;
    socket.on('data', (data) => (stats.bytes += data.length));
    socket.on('error', () => {});
  });
  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  return { port: server.address().port, stats, close: () => new Promise((resolve) => server.close(resolve)) };
}

/** A loopback port that refuses connections. */
export async function refusedPort() {
  const listener = await openListener();
  await listener.close();
  return listener.port;
}

/** A loopback port whose handshakes are never answered (the helper keeps a full accept queue). */
export async function silentListener() {
  const helper = startProcess(path.join(helpers, 'silent_listener'), [], { name: 'silent listener' });
  const port = await eventually(() => Number(/^(\d+)\n/.exec(helper.output)?.[1]), 5000, 'no silent port');
  return { port, close: () => stopProcessGroup(helper) };
}

/** A private D-Bus session bus; `env` carries its address. */
export async function startSessionBus() {
  const daemon = startProcess('dbus-daemon', ['--session', '--nofork', '--print-address=1'], { name: 'dbus' });
  const address = await eventually(() => /^(unix:\S+)\n/m.exec(daemon.output)?.[1], 5000, 'no session bus');
  return { env: { DBUS_SESSION_BUS_ADDRESS: address }, stop: () => stopProcessGroup(daemon) };
}

/** MPRIS players on the bus in `env`: mpv playing a generated tone to a null output, and fakes that never answer. */
export class Players {
  #env;
  #started = [];

  constructor(env, soundFile) {
    this.#env = { ...process.env, ...env };
    this.soundFile = soundFile;
  }

  async #nameOf(pid) {
    return eventually(async () => {
      const names = await x(this.#env, 'dbus-send', [
        '--session', '--print-reply', '--dest=org.freedesktop.DBus', '/org/freedesktop/DBus',
        'org.freedesktop.DBus.ListNames',
      ]);
      for (const [, name] of names.matchAll(/"(org\.mpris\.MediaPlayer2\.[^"]+)"/g)) {
        const owner = await x(this.#env, 'dbus-send', [
          '--session', '--print-reply', '--dest=org.freedesktop.DBus', '/org/freedesktop/DBus',
          'org.freedesktop.DBus.GetConnectionUnixProcessID', `string:${name}`,
        ]).catch(() => '');
        if (new RegExp(`uint32 ${pid}\\b`).test(owner)) return name;
      }
      return undefined;
    }, 10000, `player ${pid} not on the bus`);
  }

  /** Starts mpv; resolves with its playerctl name once it plays (or is paused, with `paused`). */
  async mpv({ paused = false } = {}) {
    const args = ['--no-config', '--script=/etc/mpv/scripts/mpris.so', '--no-video', '--ao=null', '--loop-file=inf',
      '--idle=yes', '--no-terminal', ...(paused ? ['--pause'] : []), this.soundFile];
    const player = startProcess('mpv', args, { env: this.#env, name: 'mpv' });
    this.#started.push(player);
    const name = (await this.#nameOf(player.child.pid)).replace('org.mpris.MediaPlayer2.', '');
    await this.waitForStatus(name, paused ? 'Paused' : 'Playing');
    return name;
  }

  /** Starts a player that takes `busName` and never answers. */
  async silent(busName) {
    const player = startProcess(path.join(helpers, 'fake_mpris_player'), [busName], { env: this.#env, name: busName });
    this.#started.push(player);
    await eventually(() => player.output.includes('ready'), 10000, `${busName} not ready`);
  }

  // playerctl's -p also matches instances of a name ("mpv" matches "mpv.instance42"): those are ignored by name.
  async #select(name) {
    const names = (await x(this.#env, 'playerctl', ['-l']).catch(() => '')).split('\n');
    return ['-p', name, ...names.filter((other) => other.startsWith(`${name}.`)).flatMap((other) => ['-i', other])];
  }

  async status(name) {
    return (await x(this.#env, 'playerctl', [...(await this.#select(name)), 'status']).catch(() => '')).trim();
  }

  async waitForStatus(name, wanted, timeoutMs = 5000) {
    await eventually(async () => (await this.status(name)) === wanted, timeoutMs, `${name} not ${wanted}`);
  }

  async control(name, command) {
    await x(this.#env, 'playerctl', [...(await this.#select(name)), command]);
  }

  async stop() {
    for (const player of this.#started) await stopProcessGroup(player);
  }
}

/** Writes one second of a 440 Hz tone as a WAV file. */
export async function writeTone(file) {
  const { writeFile } = await import('node:fs/promises');
  const rate = 8000;
  const data = Buffer.alloc(rate * 2);
  for (let i = 0; i < rate; i++) data.writeInt16LE(Math.round(8000 * Math.sin((2 * Math.PI * 440 * i) / rate)), i * 2);
  const header = Buffer.alloc(44);
  header.write('RIFF', 0);
  header.writeUInt32LE(36 + data.length, 4);
  header.write('WAVEfmt ', 8);
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(1, 20);
  header.writeUInt16LE(1, 22);
  header.writeUInt32LE(rate, 24);
  header.writeUInt32LE(rate * 2, 28);
  header.writeUInt16LE(2, 32);
  header.writeUInt16LE(16, 34);
  header.write('data', 36);
  header.writeUInt32LE(data.length, 40);
  await writeFile(file, Buffer.concat([header, data]));
}
