// The sign-in page's sessions: token -> { login, createdAt }. With a file they are also kept on disk (readable by
// the owner only), so a test bed started again, as the demo is at its next start, still knows who signed in and
// the program registers without a sign-in. A session lives as long as its cookie.
import { readFileSync, renameSync, writeFileSync } from 'node:fs';

export class Sessions {
  #sessions = new Map();
  #file;
  #maxAgeMs;

  /** @param {{ file?: string, maxAgeMs: number }} options */
  constructor({ file, maxAgeMs }) {
    this.#file = file;
    this.#maxAgeMs = maxAgeMs;
    if (!file) return;
    let stored;
    try {
      stored = JSON.parse(readFileSync(file, 'utf8'));
    } catch {
      return; // none yet, or unreadable: everybody signs in again
    }
    for (const [token, session] of Object.entries(stored ?? {})) {
      if (typeof session?.login === 'string' && Number.isFinite(session.createdAt) && this.#live(session)) {
        this.#sessions.set(token, { login: session.login, createdAt: session.createdAt });
      }
    }
  }

  /** The session of a token, while its cookie would still be sent. */
  get(token) {
    const session = this.#sessions.get(token);
    return session && this.#live(session) ? session : undefined;
  }

  set(token, login) {
    this.#sessions.set(token, { login, createdAt: Date.now() });
    this.#save();
  }

  delete(token) {
    if (this.#sessions.delete(token)) this.#save();
  }

  clear() {
    this.#sessions.clear();
    this.#save();
  }

  #live(session) {
    return Date.now() - session.createdAt < this.#maxAgeMs;
  }

  #save() {
    if (!this.#file) return;
    const partial = `${this.#file}.${process.pid}.tmp`;
    writeFileSync(partial, JSON.stringify(Object.fromEntries(this.#sessions)), { mode: 0o600 });
    renameSync(partial, this.#file);
  }
}
