import { logger } from '../shared/log';

/** Something whose output device can be chosen: an audio context (newer engines) or a media element. */
interface SinkTarget {
  setSinkId(deviceId: string): Promise<void>;
}

/** Advanced on every `devicechange`; installed before any other listener of the interface. */
let deviceGeneration = 0;
if (typeof navigator !== 'undefined' && navigator.mediaDevices?.addEventListener) {
  navigator.mediaDevices.addEventListener('devicechange', () => {
    deviceGeneration += 1;
  });
}

const appliedSinks = new WeakMap<BaseAudioContext, { id: string; generation: number }>();
const sinkQueues = new WeakMap<BaseAudioContext, Promise<void>>();
/**
 * Where a context's graph ends when the context cannot choose its device itself: a junction that feeds either the
 * context's own destination (the system's default device) or a media stream that a hidden element plays on a chosen
 * device. The element holds an output stream of its own, so it plays only while a chosen device needs it.
 */
interface ElementOutput {
  junction: GainNode;
  toElement: MediaStreamAudioDestinationNode;
  element: HTMLAudioElement;
  /** What the junction feeds; nothing until the first routing step has chosen, so no sound starts on a wrong device. */
  end?: 'destination' | 'element';
  /** Settles once the element, given its stream last, plays. */
  started?: Promise<unknown>;
}
const elementOutputs = new WeakMap<BaseAudioContext, ElementOutput>();

/** Contexts asked to suspend by {@link restOutput} and not woken since. */
const resting = new WeakSet<BaseAudioContext>();

function hasSinkId(target: object): target is SinkTarget {
  return typeof (target as Partial<SinkTarget>).setSinkId === 'function';
}

/**
 * The node that an audio context's graph ends in so that {@link routeSink} can move it to another device.
 *
 * Where `AudioContext.setSinkId` exists this is the context's destination. Elsewhere (the web view's engine lacks
 * it) it is a junction: to the context's destination for the default device, or to a media-stream destination played
 * by a hidden audio element, whose `setSinkId` does work, for any other. The element is made once per context and
 * plays only between {@link wakeOutput} and {@link restOutput}.
 */
export function outputNode(context: AudioContext): AudioNode {
  if (hasSinkId(context)) return context.destination;
  const junction = context.createGain();
  const element = document.createElement('audio');
  element.hidden = true;
  document.body.append(element);
  elementOutputs.set(context, { junction, toElement: context.createMediaStreamDestination(), element });
  return junction;
}

/** Starts the hidden element of a context whose output goes through one; settles once it plays. */
function playElement(output: ElementOutput): Promise<unknown> {
  if (output.element.srcObject !== output.toElement.stream || !output.started) {
    output.element.srcObject = output.toElement.stream;
    output.started = output.element
      .play()
      .catch((failure: unknown) => logger.warn('audio element does not play', failure));
  }
  return output.started;
}

/**
 * Lets a context sound: attaches its hidden element's stream (where a chosen device needs it) and resumes it. Settles
 * once both play, so that a sound scheduled then is heard from its first sample; never fails.
 */
export async function wakeOutput(context: AudioContext): Promise<void> {
  const output = elementOutputs.get(context);
  const playing: Promise<unknown>[] = [];
  if (output?.end === 'element') playing.push(playElement(output));
  // A suspend asked for just before may not show in the state yet. A running context is left alone: the engine
  // restarts its rendering on a resume, which delays or clips what is being scheduled.
  if (resting.delete(context) || context.state === 'suspended') playing.push(context.resume().catch(() => undefined));
  await Promise.all(playing);
}

/**
 * Gives back the audio streams of a context that has nothing to sound: a running context holds an output stream of
 * the system's sound server, and its element another, which only detaching its stream frees (pausing it does not).
 * {@link wakeOutput} brings both back.
 */
export function restOutput(context: AudioContext): void {
  const output = elementOutputs.get(context);
  if (output) {
    output.element.srcObject = null;
    output.started = undefined;
  }
  if (context.state === 'closed') return;
  resting.add(context);
  context.suspend().catch(() => undefined);
}

/** Ends a context's graph at its destination (the default device) or at its element (a chosen one). */
function endAt(context: BaseAudioContext, deviceId: string): void {
  const output = elementOutputs.get(context);
  const end = deviceId === '' ? 'destination' : 'element';
  if (!output || output.end === end) return;
  output.junction.disconnect();
  output.junction.connect(end === 'element' ? output.toElement : context.destination);
  output.end = end;
  if (end === 'destination') {
    output.element.srcObject = null;
    output.started = undefined;
  } else if (context.state === 'running' && !resting.has(context)) void playElement(output);
}

function sinkTarget(context: BaseAudioContext): SinkTarget | undefined {
  if (hasSinkId(context)) return context;
  const element = elementOutputs.get(context)?.element;
  return element && hasSinkId(element) ? element : undefined;
}

async function applySink(context: BaseAudioContext, deviceId: string): Promise<void> {
  const target = sinkTarget(context);
  if (!target) {
    endAt(context, '');
    return;
  }
  const applied = appliedSinks.get(context);
  const generation = deviceGeneration;
  if (applied && applied.id === deviceId && applied.generation === generation) return;
  try {
    // The same device after a device change may be a new one under the old id: go through the default to re-open it.
    if (deviceId !== '' && applied?.id === deviceId) await target.setSinkId('');
    await target.setSinkId(deviceId);
    appliedSinks.set(context, { id: deviceId, generation });
    endAt(context, deviceId);
  } catch (failure) {
    logger.warn(`output device ${JSON.stringify(deviceId)} cannot be used`, failure);
    await target.setSinkId('').catch(() => undefined);
    appliedSinks.set(context, { id: '', generation });
    endAt(context, '');
  }
}

/**
 * Moves an audio context's output to a device ("" = the system default), one change at a time: the step runs after
 * every earlier step of the same context. The result settles when this step is done and never fails. A device that
 * cannot be used leaves the output on the default device; the next step tries the chosen one again.
 */
export function routeSink(context: BaseAudioContext, deviceId: string): Promise<void> {
  const tail = (sinkQueues.get(context) ?? Promise.resolve()).then(() => applySink(context, deviceId));
  sinkQueues.set(context, tail);
  return tail;
}

/**
 * The call volume as a gain factor: the percentage clamped to 0..300, over 100. A value that is not a finite number
 * (a stored `null`, a text, NaN) is 100 %: the audio graph must never receive it.
 */
export function callVolumeGain(percent: unknown): number {
  if (typeof percent !== 'number' || !Number.isFinite(percent)) return 1;
  return Math.min(300, Math.max(0, percent)) / 100;
}

interface Playing {
  stream: MediaStream;
  onTrack: () => void;
  source?: MediaStreamAudioSourceNode;
}

/**
 * The mixer of far-end audio: every call leg → one gain (the call volume, 0–300 %) → a limiter → the chosen output
 * device. Its audio context is made at the first leg with an audio track and then kept for every later call; it rests
 * (holding no audio stream) while no leg plays.
 */
export class CallAudioOutput {
  private context?: AudioContext;
  private gain?: GainNode;
  private readonly playing = new Map<string, Playing>();
  private volume = 1;
  private sinkId = '';
  private readonly onDeviceChange = (): void => this.route();

  /** Plays a leg's received stream under the leg's identifier; the same stream again changes nothing. */
  play(legId: string, stream: MediaStream): void {
    if (this.playing.get(legId)?.stream === stream) return;
    this.drop(legId);
    const entry: Playing = { stream, onTrack: () => this.connect(entry) };
    if (this.playing.size === 0) navigator.mediaDevices?.addEventListener('devicechange', this.onDeviceChange);
    this.playing.set(legId, entry);
    stream.addEventListener('addtrack', entry.onTrack);
    this.connect(entry);
  }

  /** Stops what plays under a leg's identifier; with no leg left, the output gives back its audio streams. */
  stop(legId: string): void {
    if (this.drop(legId) && this.playing.size === 0 && this.context) restOutput(this.context);
  }

  /** Sets the call volume in percent; heard at once, also during a call. */
  setVolume(percent: unknown): void {
    this.volume = callVolumeGain(percent);
    if (this.gain) this.gain.gain.value = this.volume;
  }

  /** Chooses the output device ("" = default). */
  setSink(deviceId: string): void {
    this.sinkId = deviceId;
    this.route();
  }

  /** Applies the chosen device to the audio context, once it exists. */
  route(): void {
    if (this.context) void routeSink(this.context, this.sinkId);
  }

  private drop(legId: string): boolean {
    const entry = this.playing.get(legId);
    if (!entry) return false;
    entry.stream.removeEventListener('addtrack', entry.onTrack);
    entry.source?.disconnect();
    this.playing.delete(legId);
    if (this.playing.size === 0) navigator.mediaDevices?.removeEventListener('devicechange', this.onDeviceChange);
    return true;
  }

  private connect(entry: Playing): void {
    entry.source?.disconnect();
    entry.source = undefined;
    if (entry.stream.getAudioTracks().length === 0) return;
    const { context, gain } = this.graph();
    entry.source = context.createMediaStreamSource(entry.stream);
    entry.source.connect(gain);
    this.route();
    void wakeOutput(context);
  }

  private graph(): { context: AudioContext; gain: GainNode } {
    if (!this.context || !this.gain) {
      const context = new AudioContext();
      const gain = context.createGain();
      gain.gain.value = this.volume;
      const limiter = context.createDynamicsCompressor();
      limiter.threshold.value = -3;
      limiter.knee.value = 0;
      limiter.ratio.value = 20;
      limiter.attack.value = 0.003;
      limiter.release.value = 0.1;
      gain.connect(limiter).connect(outputNode(context));
      this.context = context;
      this.gain = gain;
    }
    return { context: this.context, gain: this.gain };
  }
}
