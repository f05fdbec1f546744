// A scripted stand-in for the SIP agent, for the engine's unit tests: it records every operation in `log`, lets a
// test hold any operation open, and sends the library's reports on demand.
import type {
  CallMedia,
  DialogSubscription,
  ProvisionalResponse,
  SipAgent,
  SipAgentFactory,
  SipAgentOptions,
  SipNotification,
  SipSession,
  TransferHandlers,
} from '../shared/sip-agent';

/** A promise with its settle functions. */
export interface Gate {
  promise: Promise<void>;
  open(): void;
  fail(error: unknown): void;
}

/** Makes a {@link Gate}. */
export function gate(): Gate {
  let open!: () => void;
  let fail!: (error: unknown) => void;
  const promise = new Promise<void>((resolve, reject) => {
    open = resolve;
    fail = reject;
  });
  return { promise, open, fail };
}

let nextId = 1;

/** A session with a fixed far end; `stream` stands for its received media. */
export class FakeSession implements SipSession {
  readonly id = `s${nextId++}`;
  stream?: MediaStream;

  constructor(
    readonly incoming: boolean,
    readonly remoteUser = '',
    readonly remoteName = '',
    private readonly headers: Record<string, string> = {},
  ) {}

  header(name: string): string | undefined {
    return this.headers[name.toLowerCase()];
  }

  remoteStream(): MediaStream | undefined {
    return this.stream;
  }

  peerConnection(): RTCPeerConnection | undefined {
    return undefined;
  }
}

type Operation =
  | 'connect'
  | 'register'
  | 'unregister'
  | 'disconnect'
  | 'call'
  | 'answer'
  | 'hangup'
  | 'hold'
  | 'unhold'
  | 'dtmf'
  | 'transfer';

/** One dialog subscription the phone made, with the NOTIFY handler it gave. */
export interface FakeSubscription {
  target: string;
  expires: number;
  headers: string[];
  disposed: boolean;
  /** Hands a NOTIFY with this body to the phone; yields how often the phone accepted it. */
  notify(body: string): number;
  /**
   * Hands a NOTIFY to the phone's handler even after `dispose` (one already on its way when the subscription was
   * dropped); yields how often the phone accepted it.
   */
  notifyLate(body: string): number;
}

/** A NOTIFY that counts its acceptances. */
export function notification(body: string): SipNotification & { accepted: number } {
  const sent = {
    body,
    accepted: 0,
    accept: () => {
      sent.accepted += 1;
      return Promise.resolve();
    },
  };
  return sent;
}

/** One account's agent, scripted by the test. */
export class FakeSipAgent implements SipAgent {
  /** Operations in the order they were asked for, e.g. "call sip:1002@pbx.test" or "refuse s3". */
  readonly log: string[] = [];
  connected = false;
  /** Sessions made by `call`. */
  readonly outgoing: FakeSession[] = [];
  /** The provisional-response handler of each outgoing session. */
  readonly progress = new Map<SipSession, (response: ProvisionalResponse) => void>();
  /** The handlers of each transfer, in order. */
  readonly transfers: TransferHandlers[] = [];
  /** Every dialog subscription made, in order. */
  readonly subscriptions: FakeSubscription[] = [];
  lastMedia?: CallMedia;
  private readonly gates = new Map<Operation, Gate>();
  private readonly failures = new Map<Operation, unknown>();
  private readonly muted = new Set<SipSession>();

  constructor(readonly options: SipAgentOptions) {}

  /** The next `op` waits until the returned gate opens (or fails). */
  block(op: Operation): Gate {
    const g = gate();
    this.gates.set(op, g);
    return g;
  }

  /** The next `op` fails with `error`. */
  failNext(op: Operation, error: unknown): void {
    this.failures.set(op, error);
  }

  private perform(op: Operation, entry: string): Promise<void> {
    this.log.push(entry);
    const failure = this.failures.get(op);
    if (this.failures.delete(op)) return Promise.reject(failure);
    const g = this.gates.get(op);
    this.gates.delete(op);
    return g ? g.promise : Promise.resolve();
  }

  /** Log entries that begin with a word, e.g. ops('register'). */
  ops(word: string): string[] {
    return this.log.filter((entry) => entry === word || entry.startsWith(`${word} `));
  }

  // Reports, as the library would send them.
  get reports() {
    return this.options.reports;
  }

  /** An INVITE arrives: new session, then ringing unless the phone refused it. */
  invite(session: FakeSession): FakeSession {
    this.reports.newSession(session);
    if (!this.log.includes(`refuse ${session.id}`)) this.reports.incomingRinging(session);
    return session;
  }

  /** A REGISTER went out through the guard (unless it skips) and was rejected. */
  reject(status: number, retryAfter?: string): void {
    this.reports.unregistered();
    this.options.registerRejected({
      status,
      header: (name) => (name.toLowerCase() === 'retry-after' ? retryAfter : undefined),
    });
  }

  // SipAgent
  async connect(): Promise<void> {
    await this.perform('connect', 'connect');
    this.connected = true;
  }

  isConnected(): boolean {
    return this.connected;
  }

  register(): Promise<void> {
    if (this.options.registerGuard()) {
      this.log.push('register skipped');
      return Promise.resolve();
    }
    return this.perform('register', 'register');
  }

  unregister(): Promise<void> {
    return this.perform('unregister', 'unregister');
  }

  async disconnect(): Promise<void> {
    await this.perform('disconnect', 'disconnect');
    this.connected = false;
  }

  call(target: string, media: CallMedia, onProgress: (response: ProvisionalResponse) => void): Promise<void> {
    this.lastMedia = media;
    const failure = this.failures.get('call');
    if (this.failures.delete('call')) {
      this.log.push(`call ${target}`);
      return Promise.reject(failure);
    }
    const user = /^sip:([^@]*)@/.exec(target)?.[1] ?? '';
    const session = new FakeSession(false, user);
    this.outgoing.push(session);
    this.progress.set(session, onProgress);
    this.reports.newSession(session);
    return this.perform('call', `call ${target}`);
  }

  answer(session: SipSession, media: CallMedia): Promise<void> {
    this.lastMedia = media;
    return this.perform('answer', `answer ${session.id}`);
  }

  decline(session: SipSession): void {
    this.log.push(`decline ${session.id}`);
  }

  refuse(session: SipSession): void {
    this.log.push(`refuse ${session.id}`);
  }

  dispose(session: SipSession): void {
    this.log.push(`dispose ${session.id}`);
  }

  hangup(session: SipSession): Promise<void> {
    return this.perform('hangup', `hangup ${session.id}`);
  }

  hold(session: SipSession): Promise<void> {
    return this.perform('hold', `hold ${session.id}`);
  }

  unhold(session: SipSession): Promise<void> {
    return this.perform('unhold', `unhold ${session.id}`);
  }

  mute(session: SipSession): void {
    this.muted.add(session);
  }

  unmute(session: SipSession): void {
    this.muted.delete(session);
  }

  isMuted(session: SipSession): boolean {
    return this.muted.has(session);
  }

  sendDtmf(session: SipSession, key: string): Promise<void> {
    // Which keys the library takes is the adapter's matter (its tests and the end-to-end tests); here every key goes.
    return this.perform('dtmf', `dtmf ${session.id} ${key}`);
  }

  transfer(session: SipSession, target: string | SipSession, handlers: TransferHandlers): Promise<void> {
    this.transfers.push(handlers);
    return this.perform('transfer', `transfer ${session.id} ${typeof target === 'string' ? target : target.id}`);
  }

  dialogSubscription(
    target: string,
    expires: number,
    headers: string[],
    onNotify: (notification: SipNotification) => void,
  ): DialogSubscription {
    const parses = /^sip:[^@\s]+@[^@\s]+$/.test(target);
    this.log.push(`subscription ${target}`);
    const subscription: FakeSubscription = {
      target,
      expires,
      headers,
      disposed: false,
      notify: (body) => {
        const sent = notification(body);
        if (!subscription.disposed) onNotify(sent);
        else void sent.accept();
        return sent.accepted;
      },
      notifyLate: (body) => {
        const sent = notification(body);
        onNotify(sent);
        return sent.accepted;
      },
    };
    this.subscriptions.push(subscription);
    return {
      subscribe: () =>
        parses ? Promise.resolve() : Promise.reject(new Error(`Failed to create a valid URI from "${target}"`)),
      dispose: () => {
        subscription.disposed = true;
        return Promise.resolve();
      },
    };
  }

  /** The live subscription to a number, e.g. subscription('1002'). */
  subscription(number: string): FakeSubscription {
    const found = this.subscriptions.filter((s) => s.target.startsWith(`sip:${number}@`) && !s.disposed).at(-1);
    if (!found) throw new Error(`no live subscription to ${number}`);
    return found;
  }
}

/** A factory that keeps every agent it makes; `fail` makes the next one throw, `onMake` scripts each new one. */
export function fakeAgents(): {
  factory: SipAgentFactory;
  agents: FakeSipAgent[];
  last(): FakeSipAgent;
  fail?: Error;
  onMake?: (agent: FakeSipAgent) => void;
} {
  const made = {
    agents: [] as FakeSipAgent[],
    fail: undefined as Error | undefined,
    onMake: undefined as ((agent: FakeSipAgent) => void) | undefined,
    factory: (options: SipAgentOptions): SipAgent => {
      if (made.fail) {
        const failure = made.fail;
        made.fail = undefined;
        throw failure;
      }
      const agent = new FakeSipAgent(options);
      made.agents.push(agent);
      made.onMake?.(agent);
      return agent;
    },
    last(): FakeSipAgent {
      const agent = made.agents.at(-1);
      if (!agent) throw new Error('no agent was made');
      return agent;
    },
  };
  return made;
}
