// A private D-Bus session bus with MPRIS players: mpv playing a generated tone, and fakes that never answer.
import { execFile } from 'node:child_process';
import { writeFile } from 'node:fs/promises';
import path from 'node:path';
import { promisify } from 'node:util';
import { eventually } from './poll.mjs';
import { startProcess, stopProcessGroup } from './processes.mjs';
import { shellHelpers } from './paths.mjs';

const run = promisify(execFile);

async function x(env, command, args) {
  return (await run(command, args, { env, timeout: 10000 })).stdout;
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
    const player = startProcess(path.join(shellHelpers, 'fake_mpris_player'), [busName], { env: this.#env, name: busName });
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
