import type { SipAgent, SipSession } from './shared/sip-agent';

/**
 * The automatic mute of a main call while its consult leg is made: the user's own mute wish for it is kept apart
 * meanwhile and honoured when the silence ends.
 */
export class ConsultSilence {
  private silenced?: SipSession;
  private userMute = false;

  /** Mutes the main call for a consult, unless the user had muted it already. */
  silence(agent: SipAgent, main: SipSession): void {
    if (agent.isMuted(main)) return;
    agent.mute(main);
    this.silenced = main;
    this.userMute = false;
  }

  isSilenced(session: SipSession): boolean {
    return session === this.silenced;
  }

  /** Turns the user's wish over while the silence lasts; yields the new wish. */
  toggleUserMute(): boolean {
    this.userMute = !this.userMute;
    return this.userMute;
  }

  /** Ends the silence of `session`, restoring the user's own choice; false when it was not silenced. */
  unsilence(agent: SipAgent, session: SipSession): boolean {
    if (session !== this.silenced) return false;
    this.silenced = undefined;
    if (!this.userMute) agent.unmute(session);
    return true;
  }

  /** The user's own mute wish for a session (kept apart while a consult silences it). */
  userMuted(agent: SipAgent, session: SipSession): boolean {
    return session === this.silenced ? this.userMute : agent.isMuted(session);
  }

  /** The session ended, or every session did. */
  forget(session?: SipSession): void {
    if (session === undefined || session === this.silenced) this.silenced = undefined;
  }
}
