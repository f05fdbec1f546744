// Test double for the shell's side of the channel: records what the page posts and answers or pushes on demand,
// the way the `bridge` object of QWebChannel does (signals delivered to every connected handler).
import type { BridgeObject, Connector } from './shell-channel';

export interface PostedRequest {
  id: number;
  cmd: string;
  args: Record<string, unknown>;
}

export class FakeShell {
  readonly posted: PostedRequest[] = [];
  /** Answers requests as they arrive; undefined leaves the request for the test to answer. */
  autoReply: (request: PostedRequest) => { ok: true; result?: unknown } | { ok: false; error: string } | undefined =
    (request) => (request.cmd.startsWith('event.') ? { ok: true, result: null } : undefined);

  #ready: ((bridge: BridgeObject) => void) | undefined;
  readonly #replyHandlers: Array<(message: string) => void> = [];
  readonly #eventHandlers: Array<(message: string) => void> = [];

  readonly bridge: BridgeObject = {
    post: (message) => {
      const request = JSON.parse(message) as PostedRequest;
      this.posted.push(request);
      const reply = this.autoReply(request);
      // Qt delivers signals asynchronously, never inside the posting call.
      if (reply) queueMicrotask(() => this.reply(JSON.stringify({ id: request.id, ...reply })));
    },
    reply: { connect: (handler) => this.#replyHandlers.push(handler) },
    event: { connect: (handler) => this.#eventHandlers.push(handler) },
  };

  readonly connect: Connector = (ready) => {
    this.#ready = ready;
  };

  /** Completes the channel's start-up. */
  open(): void {
    this.#ready?.(this.bridge);
  }

  /** Completes the start-up with a channel that lacks the bridge object. */
  openWithoutBridge(): void {
    this.#ready?.(undefined as unknown as BridgeObject);
  }

  /** Sends a raw reply text, well-formed or not. */
  reply(message: string): void {
    for (const handler of this.#replyHandlers) handler(message);
  }

  answer(id: number, result: unknown): void {
    this.reply(JSON.stringify({ id, ok: true, result }));
  }

  refuse(id: number, error: string): void {
    this.reply(JSON.stringify({ id, ok: false, error }));
  }

  /** Pushes an event as the shell does; `sender` is the label of the window that emitted it, if any. */
  push(event: string, payload: unknown, sender?: unknown): void {
    const message = JSON.stringify(sender === undefined ? { event, payload } : { event, payload, sender });
    for (const handler of this.#eventHandlers) handler(message);
  }

  commands(): string[] {
    return this.posted.map((request) => `${request.cmd} ${JSON.stringify(request.args)}`);
  }
}
