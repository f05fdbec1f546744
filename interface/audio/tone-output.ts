import { outputNode, routeSink } from '../phone';

/** Where each tone context's graph ends: the node that its output routing moves to the chosen device. */
const toneDestinations = new WeakMap<BaseAudioContext, AudioNode>();

/** The node that tones on a context connect to: its routed output, or the plain destination of any other context. */
export function toneDestination(context: BaseAudioContext): AudioNode {
  return toneDestinations.get(context) ?? context.destination;
}

/**
 * The audio context of one sound source, made at its first use and kept for the life of the page. Each source has its
 * own, so that sources can sound at the same time on different devices.
 */
export class ToneOutput {
  /** Absent until the first {@link ToneOutput.on}. */
  context?: AudioContext;

  /**
   * The context, routed to a device ("" = the system default) and resumed. Routing waits for earlier routing steps of
   * this context; a device that cannot be used leaves the sound on the default device. Fails only when no audio
   * context can be made.
   */
  async on(deviceId: string): Promise<AudioContext> {
    const context = this.context ?? this.makeContext();
    await routeSink(context, deviceId);
    if (context.state === 'suspended') context.resume().catch(() => undefined);
    return context;
  }

  private makeContext(): AudioContext {
    const context = new AudioContext();
    toneDestinations.set(context, outputNode(context));
    this.context = context;
    return context;
  }
}
