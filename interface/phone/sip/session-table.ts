import type { RTCSession } from 'jssip/lib/RTCSession';
import type { IncomingRequest } from 'jssip/lib/SIPMessage';
import { logger } from '../shared/log';
import type { SipSession } from '../shared/sip-agent';
import { JsSipLeg } from './jssip-leg';

/** The library's session behind a leg the phone holds. */
export const rawOf = (session: SipSession): RTCSession => (session as JsSipLeg).raw;

/**
 * The library's sessions the phone knows of, each with its leg, and the places they take. A session refused or
 * disposed on arrival is dropped: it frees its place at once and the phone hears nothing more of it.
 */
export class SessionTable {
  private readonly legs = new Map<RTCSession, JsSipLeg>();
  /** Sessions refused or disposed on arrival: the phone hears nothing more of them. */
  private readonly dropped = new WeakSet<RTCSession>();

  constructor(private readonly remoteAudio: (session: SipSession) => HTMLAudioElement) {}

  /** The leg of a session, made when the session is first seen. */
  legFor(raw: RTCSession, request?: IncomingRequest): JsSipLeg {
    let leg = this.legs.get(raw);
    if (!leg) {
      const made: JsSipLeg = new JsSipLeg(raw, request, () => this.remoteAudio(made));
      leg = made;
      this.legs.set(raw, leg);
    }
    return leg;
  }

  leg(raw: RTCSession): JsSipLeg | undefined {
    return this.legs.get(raw);
  }

  /** The phone still hears of this session. */
  isLive(raw: RTCSession): boolean {
    return this.legs.has(raw) && !this.dropped.has(raw);
  }

  /** Places taken: sessions known here that have not ended. */
  openCount(): number {
    return [...this.legs.keys()].filter((other) => !other.isEnded()).length;
  }

  /** Takes a session out of the live count and out of every report. */
  drop(raw: RTCSession): void {
    this.dropped.add(raw);
    this.legs.delete(raw);
  }

  /** An ended session leaves the table; yields whether the phone still heard of it. */
  remove(raw: RTCSession): boolean {
    const wasLive = this.isLive(raw);
    this.legs.delete(raw);
    return wasLive;
  }

  /**
   * Ends every session here and now, for a connection that is gone: its peer connection closed, its microphone
   * stopped, its place freed, and the phone hears no more of it. With the transport down whatever the library would
   * send for it (BYE, CANCEL, 480) fails at once, so nothing is left to go out when the connection returns.
   */
  endEveryHere(): void {
    for (const raw of [...this.legs.keys()]) {
      this.drop(raw);
      try {
        if (!raw.isEnded()) raw.terminate();
      } catch (failure) {
        logger.warn('could not end a session after the connection was lost', failure);
      }
    }
  }
}
