// Stands in for the `events` package, the browser copy of Node's event emitter, which the SIP library builds its user
// agent, sessions, transactions and subscriptions on. The library and the phone only add, remove and list listeners
// and emit; this is that part, calling the same listeners in the same order with the same answers (see
// sip-event-emitter.test.ts) at a fraction of the package's size. Any other method of the package is not here, so
// a call of one fails at once; nor is its console warning when more than ten listeners wait for one event.
function checked(listener) {
  if (typeof listener !== 'function') throw new TypeError(`a listener must be a function, not ${typeof listener}`);
  return listener;
}

class EventEmitter {
  #listeners = new Map();

  on(name, listener) {
    const list = this.#listeners.get(name);
    if (list) list.push(checked(listener));
    else this.#listeners.set(name, [checked(listener)]);
    return this;
  }

  /** Calls `listener` at the next `name` only; it is taken off before it runs, so an emit from inside it misses it. */
  once(name, listener) {
    let fired = false;
    const once = (...args) => {
      if (fired) return undefined;
      fired = true;
      this.removeListener(name, once);
      return listener.apply(this, args);
    };
    once.listener = checked(listener);
    return this.on(name, once);
  }

  /** Takes off the listener added last as `listener`, or as a `once` of it. */
  removeListener(name, listener) {
    checked(listener);
    const list = this.#listeners.get(name) ?? [];
    const at = list.findLastIndex((each) => each === listener || each.listener === listener);
    if (at >= 0) list.splice(at, 1);
    if (!list.length) this.#listeners.delete(name);
    return this;
  }

  /**
   * Calls the listeners `name` has as it begins, in the order they were added, with the emitter as `this`; says
   * whether there were any. An 'error' nobody listens to is thrown.
   */
  emit(name, ...args) {
    const list = this.#listeners.get(name);
    if (list) {
      for (const listener of [...list]) listener.apply(this, args);
      return true;
    }
    if (name !== 'error') return false;
    if (args[0] instanceof Error) throw args[0];
    throw Object.assign(new Error(`Unhandled error.${args[0] ? ` (${args[0].message})` : ''}`), { context: args[0] });
  }

  /** The listeners of `name`, as they were given. */
  listeners(name) {
    return (this.#listeners.get(name) ?? []).map((each) => each.listener ?? each);
  }
}

EventEmitter.prototype.off = EventEmitter.prototype.removeListener;

module.exports = { EventEmitter };
