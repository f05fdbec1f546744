/**
 * A Qt signal as QWebChannel exposes it to the page.
 * @public
 */
export interface QtSignal {
  connect(handler: (message: string) => void): void;
}

/**
 * The shell's channel object `bridge`: `post` carries `{id, cmd, args}` to the shell, `reply` brings
 * `{id, ok, result | error}` back (exactly once per id) and `event` pushes `{event, payload}` to this window.
 * @public
 */
export interface BridgeObject {
  post(message: string): void;
  reply: QtSignal;
  event: QtSignal;
}

/**
 * Opens the channel to the shell and calls `ready` once with the bridge object. Throws when there is no shell.
 * @public
 */
export type Connector = (ready: (bridge: BridgeObject) => void) => void;

/**
 * Ends one subscription made with {@link ShellChannel.listen}. Calling it again does nothing.
 * @public
 */
export type Unlisten = () => void;

/**
 * Receives the payload of a shell event and the label of the window whose page sent it; `undefined` when the shell
 * itself sent the event (or the message named no sender).
 * @public
 */
export type EventHandler<T = unknown> = (payload: T, sender?: string) => void;

interface Pending {
  cmd: string;
  resolve(value: unknown): void;
  reject(error: Error): void;
}

interface Subscription {
  handlers: Set<{ handler: EventHandler<never> }>;
  /** Settles when the shell has answered `event.listen` for this event. */
  ready: Promise<unknown>;
}

/**
 * The page's side of the command bridge: numbered requests with exactly one answer each, and events pushed by
 * the shell dispatched to the handlers listening for them.
 * @public
 */
export class ShellChannel {
  #bridge: BridgeObject | undefined;
  #failure: Error | undefined;
  #queue: string[] = [];
  #nextId = 1;
  readonly #pending = new Map<number, Pending>();
  readonly #subscriptions = new Map<string, Subscription>();

  /**
   * @param connect - opens the channel; calls made before it is ready are queued and sent in order once it is.
   * When it throws or hands over no bridge object, every call is rejected with that reason.
   */
  constructor(connect: Connector) {
    try {
      connect((bridge) => this.#open(bridge));
    } catch (error) {
      this.#fail(error instanceof Error ? error : new Error(String(error)));
    }
  }

  /**
   * Runs a shell command.
   * @param cmd - the command name: a program command (`can_reach`) or a framework one (`window.set_size`)
   * @param args - a JSON object of arguments
   * @returns the command's JSON result; rejects with the shell's error text, or with the reason the channel
   * could not be opened
   */
  invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
    if (this.#failure) return Promise.reject(new Error(`${cmd}: ${this.#failure.message}`));
    const id = this.#nextId++;
    let message: string;
    try {
      message = JSON.stringify({ id, cmd, args });
    } catch (error) {
      return Promise.reject(new Error(`${cmd}: arguments are not JSON: ${(error as Error).message}`));
    }
    return new Promise<T>((resolve, reject) => {
      this.#pending.set(id, { cmd, resolve: resolve as (value: unknown) => void, reject });
      if (this.#bridge) this.#bridge.post(message);
      else this.#queue.push(message);
    });
  }

  /**
   * Subscribes to a shell event. The first handler of an event asks the shell to send it (`event.listen`); the
   * last one to leave asks it to stop (`event.unlisten`).
   * @param event - the event name, e.g. `incoming-action`
   * @param handler - called with each payload, in arrival order
   * @returns the function that ends this subscription, once the shell has agreed to send the event
   */
  async listen<T = unknown>(event: string, handler: EventHandler<T>): Promise<Unlisten> {
    let subscription = this.#subscriptions.get(event);
    if (!subscription) {
      subscription = { handlers: new Set(), ready: this.invoke('event.listen', { event }) };
      this.#subscriptions.set(event, subscription);
    }
    const entry = { handler: handler as EventHandler<never> };
    subscription.handlers.add(entry);
    try {
      await subscription.ready;
    } catch (error) {
      // The shell never took the subscription, so no handler of it can receive anything.
      if (this.#subscriptions.get(event) === subscription) this.#subscriptions.delete(event);
      throw error;
    }
    return () => {
      if (!subscription.handlers.delete(entry) || subscription.handlers.size > 0) return;
      if (this.#subscriptions.get(event) === subscription) this.#subscriptions.delete(event);
      this.invoke('event.unlisten', { event }).catch(() => {
        // The window is going away or the shell forgot it already; either way nothing arrives any more.
      });
    };
  }

  #open(bridge: BridgeObject | undefined): void {
    if (this.#bridge || this.#failure) return;
    if (!bridge || typeof bridge.post !== 'function' || !bridge.reply || !bridge.event) {
      this.#fail(new Error('the shell offers no bridge object'));
      return;
    }
    this.#bridge = bridge;
    bridge.reply.connect((message) => this.#onReply(message));
    bridge.event.connect((message) => this.#onEvent(message));
    const queued = this.#queue;
    this.#queue = [];
    for (const message of queued) bridge.post(message);
  }

  #fail(error: Error): void {
    this.#failure = error;
    this.#queue = [];
    for (const [id, pending] of this.#pending) {
      this.#pending.delete(id);
      pending.reject(new Error(`${pending.cmd}: ${error.message}`));
    }
  }

  #onReply(message: string): void {
    const reply = parseObject(message);
    if (!reply || typeof reply.id !== 'number') return;
    const pending = this.#pending.get(reply.id);
    // Unknown or already answered ids are dropped: each call settles exactly once.
    if (!pending) return;
    this.#pending.delete(reply.id);
    if (reply.ok === true) pending.resolve(reply.result ?? null);
    else pending.reject(new Error(typeof reply.error === 'string' ? reply.error : `${pending.cmd} failed`));
  }

  #onEvent(message: string): void {
    const pushed = parseObject(message);
    if (!pushed || typeof pushed.event !== 'string') return;
    const subscription = this.#subscriptions.get(pushed.event);
    if (!subscription) return;
    const sender = typeof pushed.sender === 'string' ? pushed.sender : undefined;
    for (const entry of [...subscription.handlers]) {
      try {
        entry.handler(pushed.payload as never, sender);
      } catch (error) {
        // One failing handler must not keep the event from the others; the error still surfaces as uncaught.
        queueMicrotask(() => {
          throw error;
        });
      }
    }
  }
}

function parseObject(message: string): Record<string, unknown> | undefined {
  try {
    const value: unknown = JSON.parse(message);
    return typeof value === 'object' && value !== null && !Array.isArray(value)
      ? (value as Record<string, unknown>)
      : undefined;
  } catch {
    return undefined;
  }
}
