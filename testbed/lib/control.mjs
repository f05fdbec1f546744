// What tests can make the web services do wrong, and what each service received.
//
// A behaviour applies to the next `times` requests of one service (all of them
// when `times` is absent): wait `delayMs`, then either drop the connection
// (`drop`), or answer `status` with `body` (a string, or JSON for anything
// else) and `headers`; without those the service then answers normally, its
// answer held back `replyDelayMs` after it has acted.

export const services = ['signin', 'config', 'queues', 'pull', 'ws'];

export class Control {
  #behaviours = new Map();
  #records = new Map(services.map((s) => [s, []]));

  set(service, behaviour) {
    this.#check(service);
    if (behaviour === null || behaviour === undefined) this.#behaviours.delete(service);
    else this.#behaviours.set(service, { ...behaviour });
  }

  clear(service) {
    if (service === undefined) this.#behaviours.clear();
    else this.#behaviours.delete(service);
  }

  // The behaviour for the request now arriving, consumed once.
  take(service) {
    const b = this.#behaviours.get(service);
    if (!b) return null;
    if (b.times !== undefined) {
      b.times -= 1;
      if (b.times <= 0) this.#behaviours.delete(service);
    }
    return b;
  }

  record(service, entry) {
    this.#check(service);
    const list = this.#records.get(service);
    list.push(entry);
    if (list.length > 1000) list.shift();
    return entry;
  }

  requests(service) {
    if (service === undefined) return Object.fromEntries([...this.#records].map(([s, l]) => [s, [...l]]));
    this.#check(service);
    return [...this.#records.get(service)];
  }

  clearRequests() {
    for (const list of this.#records.values()) list.length = 0;
  }

  #check(service) {
    if (!services.includes(service)) throw new Error(`unknown service ${service}; one of ${services.join(', ')}`);
  }
}
