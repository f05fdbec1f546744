// Child processes for end-to-end tests: each runs in a process group of its own, so stopping it also ends
// whatever it started (the web engine's helper processes, for example).
import { spawn } from 'node:child_process';
import { setTimeout as sleep } from 'node:timers/promises';

/**
 * Starts a command in a new process group. `output` collects its stdout and stderr as text, `stdout` the stdout
 * alone; `exited` settles with `{ code, signal }` when it ends.
 * @param {string} command
 * @param {string[]} args
 * @param {{ env?: NodeJS.ProcessEnv, cwd?: string, name?: string }} [options]
 */
export function startProcess(command, args, { env = process.env, cwd, name = command } = {}) {
  const child = spawn(command, args, { env, cwd, detached: true, stdio: ['ignore', 'pipe', 'pipe'] });
  const started = {
    name,
    child,
    output: '',
    stdout: '',
    exited: new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal }))),
    running: true,
  };
  started.exited.then(() => (started.running = false));
  child.once('error', (error) => (started.output += `\n[spawn error] ${error.message}\n`));
  for (const stream of [child.stdout, child.stderr]) stream.on('data', (chunk) => (started.output += chunk));
  child.stdout.on('data', (chunk) => (started.stdout += chunk));
  return started;
}

/** Waits for the process to end, at most `timeoutMs`; returns `{ code, signal }` or undefined on time-out. */
export async function waitForExit(started, timeoutMs) {
  const timer = sleep(timeoutMs).then(() => undefined);
  return Promise.race([started.exited, timer]);
}

/** Sends a signal to the process alone (not its group), as the system does at session end. */
export function signalProcess(started, signal) {
  if (started.running) process.kill(started.child.pid, signal);
}

/** Ends the whole process group: SIGTERM, then SIGKILL after `graceMs`. */
export async function stopProcessGroup(started, graceMs = 5000) {
  const group = -started.child.pid;
  const send = (signal) => {
    try {
      process.kill(group, signal);
      return true;
    } catch {
      return false; // the group is gone already
    }
  };
  if (!send('SIGTERM')) return;
  await waitForExit(started, graceMs);
  // Helpers of the group may outlive its leader; SIGKILL reaches all that are left.
  send('SIGKILL');
  await waitForExit(started, graceMs);
}
