// A tiny DevTools-protocol client for the real shell's pages (Qt WebEngine 6.4 exposes them through
// QTWEBENGINE_REMOTE_DEBUGGING; Playwright's connectOverCDP cannot drive it).
import WebSocket from 'ws';
import { eventually } from './poll.mjs';

/** Lists the debuggable targets of the engine listening on `port`. */
export async function listTargets(port) {
  const response = await fetch(`http://127.0.0.1:${port}/json`, { signal: AbortSignal.timeout(2000) });
  if (!response.ok) throw new Error(`DevTools list answered ${response.status}`);
  return response.json();
}

/** Waits until a page target whose URL passes `match` appears; gives up after `timeoutMs`. */
export async function waitForPage(port, match, timeoutMs = 30000) {
  return eventually(
    async () => (await listTargets(port)).find((t) => t.type === 'page' && match(t.url)),
    timeoutMs,
    `no matching page on DevTools port ${port}`,
    { intervalMs: 200 },
  );
}

export class CdpSession {
  #socket;
  #nextId = 1;
  #pending = new Map();
  #listeners = new Set();

  static async connect(webSocketDebuggerUrl, timeoutMs = 10000) {
    const socket = new WebSocket(webSocketDebuggerUrl, { perMessageDeflate: false });
    await new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error('DevTools WebSocket did not open')), timeoutMs);
      socket.once('open', () => (clearTimeout(timer), resolve()));
      socket.once('error', (error) => (clearTimeout(timer), reject(error)));
    });
    return new CdpSession(socket);
  }

  constructor(socket) {
    this.#socket = socket;
    socket.on('message', (data) => this.#onMessage(JSON.parse(data.toString())));
    socket.on('close', () => {
      for (const { reject } of this.#pending.values()) reject(new Error('DevTools connection closed'));
      this.#pending.clear();
    });
  }

  /** Sends one protocol command and resolves with its result. */
  send(method, params = {}, timeoutMs = 15000) {
    const id = this.#nextId++;
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        this.#pending.delete(id);
        reject(new Error(`${method} got no answer within ${timeoutMs} ms`));
      }, timeoutMs);
      this.#pending.set(id, {
        resolve: (value) => (clearTimeout(timer), resolve(value)),
        reject: (error) => (clearTimeout(timer), reject(error)),
      });
      this.#socket.send(JSON.stringify({ id, method, params }));
    });
  }

  /** Calls `handler(method, params)` for every protocol event; returns the function that stops it. */
  onEvent(handler) {
    this.#listeners.add(handler);
    return () => this.#listeners.delete(handler);
  }

  /** Evaluates an expression in the page (promises awaited) and returns its JSON value. */
  async evaluate(expression, timeoutMs = 15000) {
    const { result, exceptionDetails } = await this.send(
      'Runtime.evaluate',
      { expression, awaitPromise: true, returnByValue: true },
      timeoutMs,
    );
    if (exceptionDetails) {
      const text = exceptionDetails.exception?.description ?? exceptionDetails.text;
      throw new Error(`page threw: ${text}`);
    }
    return result.value;
  }

  /** Polls an expression until it is truthy; gives up after `timeoutMs`. */
  async waitFor(expression, timeoutMs = 15000) {
    await eventually(() => this.evaluate(expression), timeoutMs, `page never satisfied: ${expression}`);
  }

  /**
   * Runs `before` (an expression; e.g. what to store first), reloads the page and waits until the new document has
   * loaded: a mark left on the old one tells them apart, so what follows never reads the page being replaced.
   */
  async reload(before = 'undefined', timeoutMs = 30000) {
    await this.evaluate(`(${before}, window.__replacedByReload = true, setTimeout(() => location.reload(), 0), true)`);
    await this.waitFor(`!window.__replacedByReload && document.readyState === 'complete'`, timeoutMs);
  }

  close() {
    this.#socket.close();
  }

  #onMessage(message) {
    if (message.id !== undefined) {
      const pending = this.#pending.get(message.id);
      if (!pending) return;
      this.#pending.delete(message.id);
      if (message.error) pending.reject(new Error(`${message.error.message} (${message.error.code})`));
      else pending.resolve(message.result);
      return;
    }
    for (const listener of this.#listeners) listener(message.method, message.params);
  }
}
