import type { HoldControl } from './hold-control';
import type { SessionMedia } from './media/session-media';
import { isPickupTarget, type PullExpectation } from './pickup';
import { callRefused, pickupRefused } from './shared/messages';
import { type CallRecord, idleCallState, type PhonePatch, type PhoneState } from './shared/phone-state';
import type { SipAgent, SipSession } from './shared/sip-agent';

/** Kind of an outgoing session the engine makes. */
export type SessionKind = 'call' | 'consult';

/** Why the PBX or the far end refused an outgoing call to `number`, a pickup code or a number to call. */
function refusalText(number: string, status: number): string {
  return isPickupTarget(number) ? pickupRefused(status) : callRefused(status);
}

/** True for a Reason header value of the form SIP;cause=200 (the call was completed elsewhere). */
export function isCompletedElsewhere(reason: string | undefined): boolean {
  return reason !== undefined && /^\s*SIP\s*;\s*cause\s*=\s*200(?![A-Za-z0-9_])/i.test(reason);
}

/** What the calls read and change of the engine. */
export interface CallsHost {
  state(): PhoneState;
  set(patch: PhonePatch): void;
  /** A new incoming call is refused: a call exists, one is being prepared, or an update installs. */
  refusesIncoming(): boolean;
  /** Answers the ringing main call (a pulled call is answered by itself). */
  answer(): void;
  /** Hands a finished call to the owner. */
  handOver(record: CallRecord): void;
}

/** The collaborators the calls keep in step with each session. */
export interface CallsParts {
  media: SessionMedia;
  hold: HoldControl;
  pull: PullExpectation;
}

/**
 * The phone's calls: the main call and the consult leg, a record of each session, and what the agent reports of
 * them from their start to their end. Only here does a session become, or stop being, the main call or the
 * consult leg.
 */
export class Calls {
  /** The main call. */
  main?: SipSession;
  /** The consult leg beside a held main call. */
  consult?: SipSession;
  /** The kind of the outgoing session being made: the agent reports it as new while `call` runs. */
  expecting?: SessionKind;
  private readonly records = new Map<SipSession, CallRecord>();
  private autoAnswer?: SipSession;

  constructor(
    private readonly host: CallsHost,
    private readonly parts: CallsParts,
  ) {}

  /** The call the user talks to: the consult leg while one exists, else the main call. */
  talking(): SipSession | undefined {
    return this.consult ?? this.main;
  }

  /** Every session the phone holds a call for. */
  sessions(): SipSession[] {
    return [...this.records.keys()];
  }

  /** The session is a call not yet answered. */
  isUnanswered(session: SipSession): boolean {
    const record = this.records.get(session);
    return record !== undefined && record.answeredAt === undefined;
  }

  /** A new session: the main call or the consult leg asked for, or an incoming call; any other is let go. */
  added(agent: SipAgent, session: SipSession): void {
    let kind: SessionKind | undefined;
    if (session.incoming) kind = this.host.refusesIncoming() ? undefined : 'call';
    else kind = this.expecting;
    if (!kind) {
      // An outgoing session the engine did not ask for comes from the library alone; drop it like a refused call.
      if (session.incoming) agent.refuse(session);
      else agent.dispose(session);
      return;
    }
    if (session.incoming && this.parts.pull.take(session)) this.autoAnswer = session;
    this.records.set(session, {
      number: session.remoteUser,
      ...(session.remoteName && { name: session.remoteName }),
      direction: session.incoming ? 'in' : 'out',
      startedAt: Date.now(),
      elsewhere: false,
    });
    const peer = session.remoteName || session.remoteUser;
    if (kind === 'consult') {
      this.consult = session;
      this.host.set({ consult: { peer, answered: false }, muted: false });
    } else {
      this.main = session;
      // A failure of an earlier call would otherwise stand in the status line for the whole of this one.
      this.host.set({ ...idleCallState, call: 'dialing', peer: peer || undefined, error: undefined });
    }
  }

  ringing(session: SipSession): void {
    if (session !== this.main) return;
    this.host.set({ call: 'ringing' });
    if (session === this.autoAnswer) this.host.answer();
  }

  established(session: SipSession): void {
    const record = this.records.get(session);
    if (!record) return;
    record.answeredAt = Date.now();
    if (record.direction === 'out') this.parts.media.stopEarlyMediaCheck();
    this.parts.media.hear(session);
    const state = this.host.state();
    if (session === this.main) this.host.set({ ringback: false, call: 'active' });
    else if (session === this.consult && state.consult) {
      this.host.set({ ringback: false, consult: { ...state.consult, answered: true } });
    } else this.host.set({ ringback: false });
  }

  ended(agent: SipAgent, session: SipSession, failure?: string, refusal?: number): void {
    const record = this.records.get(session);
    if (!record) return;
    if (failure) this.host.set({ error: failure });
    const { media, hold } = this.parts;
    this.records.delete(session);
    media.forget(session);
    media.stopPlaying(session);
    hold.forget(session);
    if (this.autoAnswer === session) this.autoAnswer = undefined;
    this.host.handOver({ ...record, endedAt: Date.now() });
    if (record.direction === 'out' && record.answeredAt === undefined) media.stopEarlyMediaCheck();

    if (session === this.consult) {
      this.consult = undefined;
      const main = this.main;
      this.host.set({ consult: undefined, ringback: false, muted: main ? hold.userMuted(agent, main) : false });
    } else if (this.consult) {
      // The main call ended during a consult: the consult leg takes its place.
      const { consult, muted } = this.host.state();
      this.main = this.consult;
      this.consult = undefined;
      this.host.set({
        ...idleCallState,
        call: consult?.answered ? 'active' : 'dialing',
        peer: consult?.peer || undefined,
        muted,
      });
    } else {
      this.main = undefined;
      // A refused call says why until the next call begins, as any other failure of a call does.
      const refused = record.direction === 'out' && record.answeredAt === undefined && refusal !== undefined;
      this.host.set(refused ? { ...idleCallState, error: refusalText(record.number, refusal) } : idleCallState);
    }
  }

  cancelled(session: SipSession, reason: string | undefined): void {
    const record = this.records.get(session);
    if (record) record.elsewhere = isCompletedElsewhere(reason);
  }

  /** Hands over and drops every call at once (connection lost, account stopped); sends nothing. */
  forgetAll(): void {
    const { media, hold } = this.parts;
    media.stopEarlyMediaCheck();
    const endedAt = Date.now();
    for (const [session, record] of this.records) {
      media.stopPlaying(session);
      hold.forgetRequest(session);
      this.host.handOver({ ...record, endedAt });
    }
    this.main = undefined;
    this.consult = undefined;
    this.autoAnswer = undefined;
    hold.clear();
    this.records.clear();
    media.forgetAll();
  }
}
