// A private PulseAudio server for one test file: its own runtime folder and socket, null sinks as output devices,
// and recordings of what reaches each sink (its monitor, read with parec). Every wait is bounded.
import { execFile, spawn } from 'node:child_process';
import { mkdir, mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { promisify } from 'node:util';
import { fromS16le } from './signal.mjs';
import { startProcess, stopProcessGroup } from './processes.mjs';

const run = promisify(execFile);

/** Sample rate of the recordings. */
export const recordingRate = 48000;

/**
 * Starts `pulseaudio` with only a native socket in a fresh folder. `env` points clients (pactl, parec, a browser) at
 * it; `stop()` ends it and every recording and removes the folder.
 */
export async function startPulse({ timeoutMs = 10000 } = {}) {
  const folder = await mkdtemp(path.join(tmpdir(), 'vestralun-pulse-'));
  const runtime = path.join(folder, 'runtime');
  await mkdir(runtime, { mode: 0o700 });
  const socket = path.join(folder, 'native');
  const env = { PULSE_SERVER: `unix:${socket}` };
  const daemonEnv = {
    ...process.env,
    HOME: folder,
    XDG_RUNTIME_DIR: runtime,
    PULSE_RUNTIME_PATH: runtime,
    PULSE_STATE_PATH: path.join(folder, 'state'),
  };
  const daemon = startProcess(
    'pulseaudio',
    [
      '-n',
      '--daemonize=no',
      '--use-pid-file=no',
      '--exit-idle-time=-1',
      '--log-target=stderr',
      `--load=module-native-protocol-unix socket=${socket} auth-anonymous=1`,
    ],
    { env: daemonEnv, name: 'pulseaudio' },
  );
  const recordings = [];
  const pactl = async (...args) =>
    (await run('pactl', args, { env: { ...process.env, ...env }, timeout: 5000 })).stdout.trim();
  const stop = async () => {
    for (const recording of recordings) recording.stop();
    await stopProcessGroup(daemon);
    await rm(folder, { recursive: true, force: true });
  };

  const deadline = Date.now() + timeoutMs;
  while (!(await pactl('info').then(() => true, () => false))) {
    if (!daemon.running || Date.now() > deadline) {
      await stop();
      throw new Error(`pulseaudio did not start:\n${daemon.output}`);
    }
    await sleep(100);
  }

  return {
    env,
    /** The server's process id, for measuring what it costs. */
    pid: daemon.child.pid,
    pactl,
    /** Adds a null sink named `name` whose device label is `description`; yields its module index. */
    addSink: (name, description) =>
      pactl('load-module', 'module-null-sink', `sink_name=${name}`, properties('sink', description)),
    /** Adds a null source (a microphone that hears nothing) labelled `description`. */
    addSource: (name, description) =>
      pactl('load-module', 'module-null-source', `source_name=${name}`, `description="${description}"`),
    removeModule: (index) => pactl('unload-module', String(index)),
    /** Starts recording what reaches sink `name`; resolves once the monitor delivers sound. */
    async record(name) {
      const recording = recordMonitor(`${name}.monitor`, env, timeoutMs);
      recordings.push(recording);
      await recording.ready;
      return recording;
    },
    stop,
  };
}

/** The module argument that gives a null sink its device label. */
function properties(kind, description) {
  return `${kind}_properties='device.description="${description}"'`;
}

/**
 * Records a PulseAudio source as mono float samples. A monitor sends nothing for a while after parec connects, so
 * `ready` waits for its first data; `mark()` tells how many samples have arrived, `since(mark)` what came after.
 */
function recordMonitor(source, env, timeoutMs) {
  const child = spawn(
    'parec',
    ['-d', source, '--raw', '--format=s16le', '--channels=1', `--rate=${recordingRate}`, '--latency-msec=50'],
    { env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'pipe'] },
  );
  const chunks = [];
  let bytes = 0;
  let errors = '';
  child.stderr.on('data', (chunk) => (errors += chunk));
  const ready = new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no sound from ${source}: ${errors}`)), timeoutMs);
    child.stdout.on('data', (chunk) => {
      chunks.push(chunk);
      bytes += chunk.length;
      clearTimeout(timer);
      resolve();
    });
    child.once('exit', () => reject(new Error(`parec for ${source} ended: ${errors}`)));
  });
  ready.catch(() => undefined);
  return {
    ready,
    mark: () => bytes >> 1,
    since: (mark) => fromS16le(Buffer.concat(chunks)).subarray(mark),
    stop: () => child.kill(),
  };
}
