// Child processes of the test bed: each one a direct child whose output goes to
// a log file in the run directory, stopped with SIGTERM and, if it lingers, SIGKILL.
import { spawn } from 'node:child_process';
import { createWriteStream, readFileSync } from 'node:fs';

const running = new Set();

// Last resort when this process ends without stopping the test bed: kill each
// child's whole process group (Kamailio's workers included) at once.
function killAll() {
  for (const pid of running) {
    try {
      process.kill(-pid, 'SIGKILL');
    } catch {
      // already gone
    }
  }
}
process.on('exit', killAll);
// A signal nobody else handles would end us without 'exit': clean up, then die of it.
for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP']) {
  process.on(signal, function onSignal() {
    if (process.listenerCount(signal) > 1) return;
    killAll();
    process.removeListener(signal, onSignal);
    process.kill(process.pid, signal);
  });
}

/**
 * @param {string} name
 * @param {string} command
 * @param {string[]} args
 * @param {{ logFile?: string, env?: NodeJS.ProcessEnv, cwd?: string }} [options]
 */
export function startChild(name, command, args, { logFile, env, cwd } = {}) {
  const log = createWriteStream(logFile, { flags: 'a' });
  // Own process group: a terminal's Ctrl-C reaches only us, and we stop the children in order.
  const child = spawn(command, args, { stdio: ['ignore', 'pipe', 'pipe'], env: env ?? process.env, cwd, detached: true });
  running.add(child.pid);
  child.stdout.pipe(log, { end: false });
  child.stderr.pipe(log, { end: false });
  const exited = new Promise((resolve) => {
    // 'close' comes after the exit and after both output pipes have closed
    child.once('close', (code, signal) => {
      running.delete(child.pid);
      resolve({ code, signal });
    });
    child.once('error', (error) => {
      running.delete(child.pid);
      resolve({ code: null, signal: null, error });
    });
  });
  let stopping = false;
  return {
    name,
    pid: child.pid,
    exited,
    get stopping() {
      return stopping;
    },
    logTail(lines = 40) {
      try {
        return readFileSync(logFile, 'utf8').split('\n').slice(-lines).join('\n');
      } catch {
        return '';
      }
    },
    async stop(graceMs = 5000) {
      stopping = true;
      if (child.exitCode === null && child.signalCode === null) {
        child.kill('SIGTERM');
        const timer = setTimeout(() => child.kill('SIGKILL'), graceMs);
        await exited;
        clearTimeout(timer);
      }
      log.end();
    },
  };
}

/**
 * @param {string} what
 * @param {() => any} test
 * @param {{ timeoutMs?: number, intervalMs?: number, abort?: () => string | undefined | Promise<string | undefined> }} [options]
 */
export async function waitUntil(what, test, { timeoutMs = 10000, intervalMs = 50, abort } = {}) {
  const deadline = Date.now() + timeoutMs;
  let lastError;
  while (Date.now() < deadline) {
    if (abort) {
      const reason = await abort();
      if (reason) throw new Error(`${what}: ${reason}`);
    }
    try {
      if (await test()) return;
    } catch (error) {
      lastError = error;
    }
    await new Promise((r) => setTimeout(r, intervalMs));
  }
  throw new Error(`timed out after ${timeoutMs} ms waiting for ${what}${lastError ? `: ${lastError.message}` : ''}`);
}
