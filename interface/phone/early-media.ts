import { audibleEnergyRise, earlyMediaPollMs, earlyMediaSilenceMs } from './constants';
import type { SipSession } from './sip-agent';

/** What the early-media poll reads and writes of the phone. */
export interface EarlyMediaHost {
  /** The call whose early media is handled: the consult leg while one exists, else the main call. */
  talking(): SipSession | undefined;
  /** The call is still live (it has a record) and has not been answered. */
  unanswered(session: SipSession): boolean;
  /** Whether the local ringback is on now. */
  ringback(): boolean;
  setRingback(on: boolean): void;
}

/**
 * Cumulative received audio energy of a peer connection: `totalAudioEnergy` of the last inbound audio entry that has
 * it, else `last`.
 */
export async function receivedAudioEnergy(connection: RTCPeerConnection, last: number): Promise<number> {
  const report = await connection.getStats();
  let energy = last;
  report.forEach((entry: { type?: string; kind?: string; totalAudioEnergy?: unknown }) => {
    if (entry.type === 'inbound-rtp' && entry.kind === 'audio' && typeof entry.totalAudioEnergy === 'number') {
      energy = entry.totalAudioEnergy;
    }
  });
  return energy;
}

/**
 * Watches the received energy of an unanswered call's early media: silence for 2500 ms turns the local ringback on,
 * the first real sound turns it off and ends the watch for good. At most one poll runs; a stopped or replaced poll
 * never changes the ringback.
 */
export class EarlyMediaPoll {
  private timer?: ReturnType<typeof setInterval>;

  constructor(private readonly host: EarlyMediaHost) {}

  /** Starts a poll of the talking call, replacing any running one. Nothing starts without a talking call. */
  start(): void {
    const session = this.host.talking();
    if (!session) return;
    this.stop();
    const startedAt = Date.now();
    let lastEnergy = 0;
    const timer = setInterval(() => {
      const current = () => this.timer === timer && this.host.unanswered(session);
      const connection = session.peerConnection();
      if (!current() || !connection) {
        if (this.timer === timer) this.stop();
        return;
      }
      receivedAudioEnergy(connection, lastEnergy).then(
        (energy) => {
          if (!current()) return;
          if (energy - lastEnergy > audibleEnergyRise) {
            this.stop();
            this.host.setRingback(false);
          } else if (Date.now() - startedAt >= earlyMediaSilenceMs && !this.host.ringback()) {
            this.host.setRingback(true);
          }
          lastEnergy = energy;
        },
        () => undefined, // unreadable statistics decide nothing this tick
      );
    }, earlyMediaPollMs);
    this.timer = timer;
  }

  /** Ends the running poll, if any. */
  stop(): void {
    clearInterval(this.timer);
    this.timer = undefined;
  }
}
