import { ConsultSilence } from './consult-silence';
import { HoldRequests } from './hold-requests';
import type { PhonePatch, PhoneState } from './shared/phone-state';
import type { SipAgent, SipSession } from './shared/sip-agent';

/** What hold and mute read and change of the engine. */
export interface HoldHost {
  state(): PhoneState;
  set(patch: PhonePatch): void;
  isLive(agent: SipAgent): boolean;
  /** The main call, and the call the user talks to (the consult leg while one exists). */
  main(): SipSession | undefined;
  talking(): SipSession | undefined;
  hasConsult(): boolean;
}

/**
 * Hold, resume and mute of the phone's calls: a hold counts only once the far end confirms it (see
 * {@link HoldRequests}), and the automatic mute of a main call during a consult keeps the user's own wish apart (see
 * {@link ConsultSilence}).
 */
export class HoldControl {
  private readonly holds = new HoldRequests();
  private readonly silence = new ConsultSilence();

  constructor(private readonly host: HoldHost) {}

  isHeld(session: SipSession): boolean {
    return this.holds.isHeld(session);
  }

  /** Holds the main call, or resumes it when the far end confirmed its hold. */
  async toggle(agent: SipAgent, session: SipSession): Promise<void> {
    if (this.holds.isHeld(session)) await this.takeOffHold(agent, session);
    else if (!(await this.setHeld(agent, session, true))) this.failed(agent, session);
  }

  /** Mutes or unmutes the talking call; one silenced for a consult only changes the user's wish. */
  toggleMute(agent: SipAgent, talking: SipSession): void {
    if (this.silence.isSilenced(talking)) {
      // Muted for a consult: only the user's wish changes; it is honoured when the silence ends.
      this.host.set({ muted: this.silence.toggleUserMute() });
      return;
    }
    if (agent.isMuted(talking)) agent.unmute(talking);
    else agent.mute(talking);
    this.host.set({ muted: agent.isMuted(talking) });
  }

  /** True when the far end confirmed the wished hold state in time. */
  setHeld(agent: SipAgent, session: SipSession, held: boolean): Promise<boolean> {
    return this.holds.request(session, held, () => (held ? agent.hold(session) : agent.unhold(session)));
  }

  /** Resumes a held call and ends its silence; a resume that is not confirmed leaves it held and silenced. */
  async takeOffHold(agent: SipAgent, session: SipSession): Promise<void> {
    if (this.holds.isHeld(session) && !(await this.setHeld(agent, session, false))) {
      this.failed(agent, session);
      return;
    }
    this.unsilence(agent, session);
  }

  /** Shows a failed hold or resume, unless its call is gone meanwhile (a new call must not inherit the failure). */
  failed(agent: SipAgent, session: SipSession): void {
    if (this.host.isLive(agent) && session === this.host.main()) this.host.set({ problem: 'hold-failed' });
  }

  /** Mutes the main call for a consult, unless the user had muted it already. */
  silenceForConsult(agent: SipAgent, main: SipSession): void {
    this.silence.silence(agent, main);
  }

  /** Ends the automatic mute of a consult, restoring the user's own choice. */
  unsilence(agent: SipAgent, session: SipSession): void {
    if (this.silence.unsilence(agent, session) && session === this.host.talking()) {
      this.host.set({ muted: agent.isMuted(session) });
    }
  }

  /** The user's own mute wish for a session (kept apart while a consult silences it). */
  userMuted(agent: SipAgent, session: SipSession): boolean {
    return this.silence.userMuted(agent, session);
  }

  /** The agent reported the outcome of a hold or resume. */
  outcome(agent: SipAgent, session: SipSession, held: boolean): void {
    const late = this.holds.report(session, held);
    if (session !== this.host.main()) return;
    // A request that timed out but took effect after all: the failure shown for it no longer holds.
    if (late && this.host.state().problem === 'hold-failed') this.host.set({ held, problem: undefined });
    else this.host.set({ held });
    // A resume confirmed late (after a cancelled consult) also ends the consult's silence, so that the microphone
    // and the state agree again.
    if (late && !held && !this.host.hasConsult()) this.unsilence(agent, session);
  }

  /** A session ended: no request of it is waited on, and its silence is over. */
  forget(session: SipSession): void {
    this.holds.forget(session);
    this.silence.forget(session);
  }

  /** A session is dropped with all the others: its request is no longer waited on. */
  forgetRequest(session: SipSession): void {
    this.holds.forget(session);
  }

  /** Every session is gone. */
  clear(): void {
    this.silence.forget();
    this.holds.clear();
  }
}
