import { outputNode, restOutput, routeSink, wakeOutput } from '../phone';

/** Where each tone context's graph ends: the node that its output routing moves to the chosen device. */
const toneDestinations = new WeakMap<BaseAudioContext, AudioNode>();

/** The node that tones on a context connect to: its routed output, or the plain destination of any other context. */
export function toneDestination(context: BaseAudioContext): AudioNode {
  return toneDestinations.get(context) ?? context.destination;
}

/**
 * The audio context of one sound source, made at its first use and kept for the life of the page. Each source has its
 * own, so that sources can sound at the same time on different devices. Between sounds it rests: it holds no audio
 * stream of the system's sound server, so a phone that sounds nothing costs nothing.
 */
export class ToneOutput {
  /** Absent until the first {@link ToneOutput.on}. */
  context?: AudioContext;
  private restTimer?: ReturnType<typeof setTimeout>;

  /**
   * The context, routed to a device ("" = the system default) and awake, so that a sound scheduled now is heard
   * whole. Routing waits for earlier routing steps of this context; a device that cannot be used leaves the sound on
   * the default device. Fails only when no audio context can be made.
   */
  async on(deviceId: string): Promise<AudioContext> {
    clearTimeout(this.restTimer);
    const context = this.context ?? this.makeContext();
    await routeSink(context, deviceId);
    await wakeOutput(context);
    return context;
  }

  /**
   * Lets the context rest once `afterMs` pass without another {@link ToneOutput.on}. What has been played must have
   * reached the device by then: the samples still on their way to it are lost when the context rests.
   */
  restAfter(afterMs: number): void {
    clearTimeout(this.restTimer);
    const { context } = this;
    if (context) this.restTimer = setTimeout(() => restOutput(context), afterMs);
  }

  private makeContext(): AudioContext {
    const context = new AudioContext();
    toneDestinations.set(context, outputNode(context));
    this.context = context;
    return context;
  }
}
