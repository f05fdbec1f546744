import { audibleEnergyRise, earlyMediaPollMs, earlyMediaSilenceMs } from '../shared/constants';
import type { SipSession } from '../shared/sip-agent';

/** Reads the cumulative energy a call has received since the probe was made. */
export interface EnergyProbe {
  /** Sum over the received samples of the squared value (relative to full scale) times the sample's duration. */
  read(): Promise<number>;
  /** Stops measuring. */
  stop(): void;
}

/** Makes an energy probe for a call's received audio; none when the call has no received audio yet. */
export type EnergyProbeFactory = (session: SipSession) => EnergyProbe | undefined;

/** What the early-media poll reads and writes of the phone. */
export interface EarlyMediaHost {
  /** The call whose early media is handled: the consult leg while one exists, else the main call. */
  talking(): SipSession | undefined;
  /** The call is still live (it has a record) and has not been answered. */
  unanswered(session: SipSession): boolean;
  /** Whether the local ringback is on now. */
  ringback(): boolean;
  /** Turns the local ringback on or off. */
  setRingback(on: boolean): void;
  /** Measures the received audio of the call being polled. */
  probe: EnergyProbeFactory;
}

let meterContext: AudioContext | undefined;
let meterReady: Promise<void> | undefined;
/** Probes not stopped yet: the meter's context runs only while there is one, since a running context costs. */
let probesRunning = 0;

/**
 * The meter that runs on the audio thread: it adds up the energy of every block it receives and answers each
 * message with the sum so far; the message "stop" ends it, so the engine can drop it. Loaded from a Blob, because
 * the page's one script is all the interface ships.
 */
const meterSource = `registerProcessor('energy-meter', class extends AudioWorkletProcessor {
  constructor() {
    super();
    this.energy = 0;
    this.running = true;
    this.port.onmessage = (event) => {
      if (event.data === 'stop') this.running = false;
      else this.port.postMessage(this.energy);
    };
  }
  process(inputs) {
    const samples = inputs[0] && inputs[0][0];
    if (samples) {
      let sum = 0;
      for (let i = 0; i < samples.length; i++) sum += samples[i] * samples[i];
      this.energy += sum / sampleRate;
    }
    return this.running;
  }
});`;

/** Loads the meter into the context once; a failed load is tried again at the next probe. */
function loadMeter(context: AudioContext): Promise<void> {
  if (!meterReady) {
    const url = URL.createObjectURL(new Blob([meterSource], { type: 'text/javascript' }));
    meterReady = context.audioWorklet.addModule(url).finally(() => URL.revokeObjectURL(url));
    meterReady.catch(() => (meterReady = undefined));
  }
  return meterReady;
}

/**
 * Measures a call's received audio on its remote stream with Web Audio, on the audio thread. The peer connection's
 * own energy statistic cannot serve: Chromium scales it by the volume of the element that plays the stream, and the
 * phone keeps that element muted (the call audio output plays the far end instead), so the statistic never rises.
 */
export function streamEnergyProbe(session: SipSession): EnergyProbe | undefined {
  const stream = session.remoteStream();
  if (!stream || stream.getAudioTracks().length === 0 || typeof AudioContext === 'undefined') return undefined;
  // One context for every probe, made at first use and never closed; it plays nothing, and rests between probes.
  meterContext ??= new AudioContext();
  const context = meterContext;
  if (!context.audioWorklet) return undefined;
  probesRunning += 1;
  context.resume().catch(() => undefined);
  const source = context.createMediaStreamSource(stream);
  let stopped = false;
  // With no output the meter is processed without being connected onwards.
  const meter = loadMeter(context).then(() => {
    const node = new AudioWorkletNode(context, 'energy-meter', { numberOfOutputs: 0 });
    if (!stopped) source.connect(node);
    return node;
  });
  // The meter answers in the order it was asked.
  const waiting: ((energy: number) => void)[] = [];
  meter
    .then((node) => (node.port.onmessage = (event: MessageEvent<number>) => waiting.shift()?.(event.data)))
    .catch(() => undefined);
  return {
    read: () =>
      meter.then(
        (node) =>
          new Promise<number>((resolve) => {
            waiting.push(resolve);
            node.port.postMessage(null);
          }),
      ),
    stop: () => {
      if (stopped) return;
      stopped = true;
      source.disconnect();
      probesRunning -= 1;
      if (probesRunning === 0) context.suspend().catch(() => undefined);
      meter
        .then((node) => {
          node.port.postMessage('stop');
          node.port.close();
        })
        .catch(() => undefined);
    },
  };
}

/**
 * Watches the received energy of an unanswered call's early media: silence for 2500 ms turns the local ringback on,
 * the first real sound turns it off and ends the watch for good. At most one poll runs; a stopped or replaced poll
 * never changes the ringback.
 */
export class EarlyMediaPoll {
  private timer?: ReturnType<typeof setInterval>;
  private probe?: EnergyProbe;

  constructor(private readonly host: EarlyMediaHost) {}

  /** Starts a poll of the talking call, replacing any running one. Nothing starts without a talking call. */
  start(): void {
    const session = this.host.talking();
    if (!session) return;
    this.stop();
    const probe = this.host.probe(session);
    const startedAt = Date.now();
    let lastEnergy = 0;
    const timer = setInterval(() => {
      const current = () => this.timer === timer && this.host.unanswered(session);
      if (!current() || !probe) {
        if (this.timer === timer) this.stop();
        return;
      }
      probe.read().then(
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
        () => undefined, // an unreadable measurement decides nothing this tick
      );
    }, earlyMediaPollMs);
    this.timer = timer;
    this.probe = probe;
  }

  /** Ends the running poll, if any. */
  stop(): void {
    clearInterval(this.timer);
    this.timer = undefined;
    this.probe?.stop();
    this.probe = undefined;
  }
}
