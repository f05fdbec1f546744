// The harness page: the real Phone (and its audio output) on `window.T`, for the browser tests to drive.
import {
  CallAudioOutput,
  type CallRecord,
  Phone,
  type PhoneState,
  type SipSession,
  type StartOptions,
} from '../../../../interface/phone';

// The shell's engine (Chromium 102) has no AudioContext.setSinkId; take it away here so the tests run the same path.
if (new URLSearchParams(location.search).has('chromium102')) {
  delete (AudioContext.prototype as { setSinkId?: unknown }).setSinkId;
}

/** Every setSinkId call on a media element: which element, which device. */
const sinkCalls: { element: HTMLMediaElement; id: string }[] = [];
const realSetSinkId = HTMLMediaElement.prototype.setSinkId;
HTMLMediaElement.prototype.setSinkId = function (this: HTMLMediaElement, id: string) {
  sinkCalls.push({ element: this, id });
  return realSetSinkId.call(this, id);
};

/** Which media-stream destination each audio context made: how a phone's output element is found. */
const destinations = new WeakMap<BaseAudioContext, MediaStreamAudioDestinationNode>();
const realCreateDestination = AudioContext.prototype.createMediaStreamDestination;
AudioContext.prototype.createMediaStreamDestination = function (this: AudioContext) {
  const node = realCreateDestination.call(this);
  destinations.set(this, node);
  return node;
};

interface RtpReport {
  type: string;
  kind?: string;
  packetsReceived?: number;
  totalAudioEnergy?: number;
  packetsSent?: number;
}

interface Entry {
  phone: Phone;
  records: CallRecord[];
  states: PhoneState[];
}

const phones = new Map<string, Entry>();

function entry(name: string): Entry {
  const found = phones.get(name);
  if (!found) throw new Error(`no phone ${name}`);
  return found;
}

/** Peak and RMS of what an audio element plays, over `ms`. */
async function levelOf(element: HTMLMediaElement, ms: number): Promise<{ peak: number; rms: number }> {
  const context = new AudioContext();
  const analyser = context.createAnalyser();
  analyser.fftSize = 2048;
  context.createMediaStreamSource(element.srcObject as MediaStream).connect(analyser);
  const buffer = new Float32Array(analyser.fftSize);
  let peak = 0;
  let sum = 0;
  let count = 0;
  const until = performance.now() + ms;
  while (performance.now() < until) {
    await new Promise((resolve) => setTimeout(resolve, 20));
    analyser.getFloatTimeDomainData(buffer);
    for (const sample of buffer) {
      peak = Math.max(peak, Math.abs(sample));
      sum += sample * sample;
      count += 1;
    }
  }
  await context.close();
  return { peak, rms: Math.sqrt(sum / count) };
}

const T = {
  create(name: string): void {
    const phone = new Phone();
    const item: Entry = { phone, records: [], states: [] };
    phone.onCallEnded = (record) => item.records.push(record);
    phone.subscribe(() => item.states.push(phone.getState()));
    phones.set(name, item);
  },
  phone: (name: string): Phone => entry(name).phone,
  state: (name: string): PhoneState => entry(name).phone.getState(),
  states: (name: string): PhoneState[] => entry(name).states,
  records: (name: string): CallRecord[] => entry(name).records,
  start: (name: string, options: StartOptions) => entry(name).phone.start(options),

  /** Inbound audio of the phone's main call: packets, energy, connection state. */
  async media(name: string) {
    const session = (entry(name).phone as unknown as { session?: SipSession }).session;
    const pc = session?.peerConnection();
    if (!pc) return null;
    const stats = await pc.getStats();
    let inbound = { packetsReceived: 0, totalAudioEnergy: 0 };
    let outbound = { packetsSent: 0 };
    stats.forEach((report: RtpReport) => {
      if (report.kind !== 'audio') return;
      if (report.type === 'inbound-rtp') {
        inbound = { packetsReceived: report.packetsReceived ?? 0, totalAudioEnergy: report.totalAudioEnergy ?? 0 };
      }
      if (report.type === 'outbound-rtp') outbound = { packetsSent: report.packetsSent ?? 0 };
    });
    const { iceServers } = pc.getConfiguration();
    return { connectionState: pc.connectionState, iceServers, ...inbound, ...outbound };
  },

  /** Peak and RMS of what the phone's call audio output plays, over `ms`; null before its first call audio. */
  async outputLevel(name: string, ms: number) {
    const context = (entry(name).phone as unknown as { output: { context?: AudioContext } }).output.context;
    const node = context && destinations.get(context);
    const element = node && T.sinkElements().find((candidate) => candidate.srcObject === node.stream);
    return element ? levelOf(element, ms) : null;
  },

  /** The hidden elements that end call audio graphs (one per audio context), newest last. */
  sinkElements: (): HTMLAudioElement[] => [...document.querySelectorAll('audio')].filter((element) => element.hidden),
  /** The device ids set on one element, in order. */
  sinkCalls: (element: HTMLMediaElement): string[] =>
    sinkCalls.filter((call) => call.element === element).map(({ id }) => id),

  /** Plays a sine of the given amplitude through a fresh CallAudioOutput at `volume` % and measures the output. */
  async measureOutput(amplitude: number, volumes: number[]): Promise<{ volume: number; peak: number; rms: number }[]> {
    const source = new AudioContext();
    const oscillator = source.createOscillator();
    oscillator.frequency.value = 440;
    const level = source.createGain();
    level.gain.value = amplitude;
    const destination = source.createMediaStreamDestination();
    oscillator.connect(level).connect(destination);
    oscillator.start();
    const output = new CallAudioOutput();
    output.setVolume(volumes[0]!);
    output.play('leg', destination.stream);
    const element = T.sinkElements().at(-1)!;
    const results = [];
    for (const volume of volumes) {
      output.setVolume(volume);
      await new Promise((resolve) => setTimeout(resolve, 300));
      results.push({ volume, ...(await levelOf(element, 400)) });
    }
    output.stop('leg');
    oscillator.stop();
    await source.close();
    return results;
  },
};

Object.assign(window, { T });
