import { logger } from './log';
import { ToneOutput } from './tone-output';
import { ringBurst, ringbackPattern, ringerRepeatMs, ringbackRepeatMs } from './tones';

/**
 * A pattern played at once and then repeated until stopped, on an audio context of its own.
 *
 * ```
 * stopped ──start──▶ starting ──output ready──▶ running
 *    ▲                  │                         │
 *    └────── stop ──────┴───────── stop ──────────┘
 * ```
 */
abstract class RepeatingTone {
  /** The context that this player sounds on. */
  readonly output = new ToneOutput();
  /** Absent when stopped, 0 while starting, else the repeat timer. */
  timer?: number;
  /** The gain nodes of the last pattern played. */
  playing: GainNode[] = [];
  /** The newest start; an older start that finds another here gives up, so the newest device and volume win. */
  private pending?: object;

  protected async repeat(deviceId: string, pattern: (context: AudioContext) => GainNode[], periodMs: number) {
    if (this.timer !== undefined) return;
    this.timer = 0;
    const start = {};
    this.pending = start;
    let context: AudioContext;
    try {
      context = await this.output.on(deviceId);
    } catch (failure) {
      // Stays starting: further starts are ignored until the stop that ends this ringing or ringback.
      logger.warn('tone cannot be played', failure);
      return;
    }
    if (this.timer !== 0 || this.pending !== start) {
      // Stopped while the output woke, and no newer start wants it.
      if (this.timer === undefined) this.output.restAfter(0);
      return;
    }
    this.pending = undefined;
    this.playing = pattern(context);
    this.timer = window.setInterval(() => {
      this.playing = pattern(context);
    }, periodMs);
  }

  /**
   * Stops the repeats, silences what sounds now and lets the output rest; a start still waiting for its output gives
   * up.
   */
  stop(): void {
    if (this.timer === undefined) return;
    window.clearInterval(this.timer);
    this.timer = undefined;
    for (const gain of this.playing) gain.disconnect();
    this.playing = [];
    this.output.restAfter(0);
  }
}

/** The local ringback tone: 425 Hz, 1 s on and 4 s off, until stopped. */
export class RingbackTone extends RepeatingTone {
  /** Starts the tone on an output device ("" = default); ignored while starting or running. */
  start(deviceId: string): Promise<void> {
    return this.repeat(deviceId, ringbackPattern, ringbackRepeatMs);
  }
}

/** The ringer of an incoming call: a two-chime ring every 3 s, until stopped. */
export class RingerTone extends RepeatingTone {
  /** Starts ringing on an output device ("" = default) at a ringer volume; ignored while starting or running. */
  start(deviceId: string, volume: number): Promise<void> {
    return this.repeat(deviceId, (context) => ringBurst(context, volume), ringerRepeatMs);
  }
}
