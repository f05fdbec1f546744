// Call queues of the test PBX: callers wait in queues; pulling one hands the
// call to a handler (usually a far-end page) that places it to the puller with
// the header X-Softphone-Pull: <id>.
import { randomBytes } from 'node:crypto';

export class Queues {
  #queues;
  #calls = [];
  #pulls = [];

  constructor(definitions) {
    this.#queues = definitions.map((q) => ({ queue: q.queue, name: q.name, members: q.members ? [...q.members] : null }));
  }

  // call: { queue, name?, number?, id?, waitedSeconds?, onPull?({ id, login, number, call }) }
  add(call) {
    const queue = this.#queues.find((q) => String(q.queue) === String(call.queue));
    if (!queue) throw new Error(`no queue ${call.queue}`);
    const id = call.id ?? `w${randomBytes(5).toString('hex')}`;
    if (this.#calls.some((c) => c.id === id)) throw new Error(`waiting call ${id} exists`);
    const entry = {
      id,
      queue: queue.queue,
      name: call.name ?? '',
      number: call.number ?? '',
      since: Date.now() - (call.waitedSeconds ?? 0) * 1000,
      onPull: call.onPull ?? null,
    };
    this.#calls.push(entry);
    return { id, queue: entry.queue, name: entry.name, number: entry.number };
  }

  remove(id) {
    const i = this.#calls.findIndex((c) => c.id === id);
    if (i >= 0) this.#calls.splice(i, 1);
    return i >= 0;
  }

  clearCalls() {
    this.#calls.length = 0;
  }

  waiting() {
    // eslint-disable-next-line no-unused-vars -- left out of the copy
    return this.#calls.map(({ onPull, ...c }) => ({ ...c }));
  }

  // Pulls handled so far: { id, login, number, at, delivered: Promise }
  pulls() {
    return [...this.#pulls];
  }

  #visibleTo(login) {
    return this.#queues.filter((q) => !q.members || q.members.includes(login));
  }

  forUser(login, now = Date.now()) {
    return this.#visibleTo(login).map((q) => ({
      queue: q.queue,
      name: q.name,
      calls: this.#calls
        .filter((c) => c.queue === q.queue)
        .map((c) => {
          const call = { id: c.id, wait: Math.max(0, Math.floor((now - c.since) / 1000)) };
          if (c.name) call.name = c.name;
          if (c.number) call.number = c.number;
          return call;
        }),
    }));
  }

  // Takes the waiting call out of its queue and starts its delivery to number.
  // Returns false when the call is not waiting in a queue of this user.
  pull(login, id, number) {
    const visible = new Set(this.#visibleTo(login).map((q) => q.queue));
    const entry = this.#calls.find((c) => c.id === id && visible.has(c.queue));
    if (!entry) return false;
    this.remove(id);
    const pull = { id, login, number, at: Date.now() };
    pull.delivered = Promise.resolve()
      .then(() => entry.onPull?.({ id, login, number, call: { name: entry.name, number: entry.number } }))
      .then(
        () => (pull.result = 'delivered'),
        (error) => (pull.result = `failed: ${error.message}`),
      );
    this.#pulls.push(pull);
    return true;
  }
}
