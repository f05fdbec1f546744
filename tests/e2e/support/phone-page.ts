// The harness page: real Phones by name on `window.T`, with the statistics and audio of their calls, for the browser
// tests to drive.
import {
  CallAudioOutput,
  type CallRecord,
  Phone,
  type PhoneState,
  type StartOptions,
} from '../../../interface/phone';
import { streamEnergyProbe } from '../../../interface/phone/media/early-media';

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

/** Which media-stream destination each audio context made. */
const destinations = new WeakMap<BaseAudioContext, MediaStreamAudioDestinationNode>();
const realCreateDestination = AudioContext.prototype.createMediaStreamDestination;
AudioContext.prototype.createMediaStreamDestination = function (this: AudioContext) {
  const node = realCreateDestination.call(this);
  destinations.set(this, node);
  return node;
};

// An output's graph ends at its context's destination (the default device) or at a media stream played by a hidden
// element (a chosen device). The node connected to either end is where what the output plays is measured, on both
// roads alike.
const junctions = new WeakMap<BaseAudioContext, AudioNode>();
const realConnect = AudioNode.prototype.connect as (this: AudioNode, target: AudioNode, ...rest: number[]) => AudioNode;
AudioNode.prototype.connect = function (this: AudioNode, target: AudioNode, ...rest: number[]) {
  const connected = realConnect.call(this, target, ...rest);
  if (target === this.context.destination || target === destinations.get(this.context)) junctions.set(this.context, this);
  return connected;
} as never;

// The pulled-call window is 20 s; tests move this page's clock instead of waiting it out.
const realNow = Date.now.bind(Date);
let clockOffset = 0;
Date.now = () => realNow() + clockOffset;

/** Uncaught errors and unhandled rejections in the page since it loaded, as text. */
const escapes: string[] = [];
window.addEventListener('error', (event) => escapes.push(`uncaught: ${event.message}`));
window.addEventListener('unhandledrejection', (event) => escapes.push(`unhandled rejection: ${String(event.reason)}`));

/** What the page spent on each frame it received: the frame's first line and the handler's time with its microtasks. */
const frameCosts: { line: string; ms: number }[] = [];

// Every WebSocket the page opens, so a test can cut the phone's connection the way a network failure does, and the
// time each received frame costs the page (for the benchmark).
const sockets: WebSocket[] = [];
/** While set, every new WebSocket goes to a closed port, as with the network down. */
let refusing = false;
const RealWebSocket = window.WebSocket;
window.WebSocket = class extends RealWebSocket {
  constructor(url: string | URL, protocols?: string | string[]) {
    super(refusing ? 'ws://127.0.0.1:9/' : url, protocols);
    sockets.push(this);
  }

  override get onmessage(): ((event: MessageEvent) => void) | null {
    return super.onmessage as ((event: MessageEvent) => void) | null;
  }

  override set onmessage(handler: ((event: MessageEvent) => void) | null) {
    super.onmessage = handler && ((event: MessageEvent) => {
      const start = performance.now();
      const text = typeof event.data === 'string' ? event.data : new TextDecoder().decode(event.data as ArrayBuffer);
      const line = text.slice(0, Math.max(0, text.indexOf('\r\n')));
      try {
        handler.call(this, event);
      } finally {
        queueMicrotask(() => frameCosts.push({ line, ms: performance.now() - start }));
      }
    });
  }
};

/** Every peer connection the page made, so a test can see that none is left running. */
const peerConnections: RTCPeerConnection[] = [];
const RealPeerConnection = window.RTCPeerConnection;
window.RTCPeerConnection = class extends RealPeerConnection {
  constructor(configuration?: RTCConfiguration) {
    super(configuration);
    peerConnections.push(this);
  }
};

interface Entry {
  phone: Phone;
  records: CallRecord[];
  states: PhoneState[];
  /** The state as a view would render it: read once after each turn in which it changed. */
  rendered: PhoneState[];
  /** The SIP library's sessions of this phone's account, by id, once it has had a call. */
  librarySessions?: Record<string, unknown>;
}

/** A session of the SIP library as its user agent lists it. */
interface LibrarySession {
  _ua: { _sessions: Record<string, unknown> };
}

interface Leg {
  peerConnection(): RTCPeerConnection | undefined;
  remoteStream(): MediaStream | undefined;
}

interface RtpReport {
  type: string;
  kind?: string;
  packetsReceived?: number;
  totalAudioEnergy?: number;
  packetsSent?: number;
}

const phones = new Map<string, Entry>();
/** The microphone tracks of each phone's calls, kept by phone name so a test can see them end after the call. */
const microphones = new Map<string, MediaStreamTrack[]>();

function entry(name: string): Entry {
  const found = phones.get(name);
  if (!found) throw new Error(`no phone ${name}`);
  return found;
}

/** The phone's main call or consult leg (the engine's own fields). */
function leg(name: string, which: 'main' | 'consult'): Leg | undefined {
  const inner = (entry(name).phone as unknown as { calls: { main?: Leg; consult?: Leg } }).calls;
  return which === 'main' ? inner.main : inner.consult;
}

/** Peak and RMS of what an output context's graph sends to its end, over `ms`; null before it has one. */
async function levelOf(context: AudioContext, ms: number): Promise<{ peak: number; rms: number } | null> {
  const junction = junctions.get(context);
  if (!junction) return null;
  const analyser = context.createAnalyser();
  analyser.fftSize = 2048;
  realConnect.call(junction, analyser);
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
  junction.disconnect(analyser);
  return { peak, rms: Math.sqrt(sum / count) };
}

const T = {
  create(name: string): void {
    const phone = new Phone();
    const item: Entry = { phone, records: [], states: [], rendered: [] };
    phone.onCallEnded = (record) => item.records.push(record);
    let renderQueued = false;
    phone.subscribe(() => {
      item.states.push(phone.getState());
      const raw = (phone as unknown as { calls: { main?: { raw?: LibrarySession } } }).calls.main?.raw;
      if (raw) item.librarySessions = raw._ua._sessions;
      if (renderQueued) return;
      renderQueued = true;
      setTimeout(() => {
        renderQueued = false;
        item.rendered.push(phone.getState());
      }, 0);
    });
    phones.set(name, item);
  },
  phone: (name: string): Phone => entry(name).phone,
  state: (name: string): PhoneState => entry(name).phone.getState(),
  states: (name: string): PhoneState[] => entry(name).states,
  rendered: (name: string): PhoneState[] => entry(name).rendered,
  records: (name: string): CallRecord[] => entry(name).records,
  start: (name: string, options: StartOptions) => entry(name).phone.start(options),

  /** The ids of the sessions the SIP library holds for a phone that have no call in the engine. */
  strayLibrarySessions(name: string): string[] {
    const item = entry(name);
    const calls = (item.phone as unknown as { calls: { records: Map<{ id: string }, unknown> } }).calls.records;
    const engine = new Set([...calls.keys()].map((session) => session.id));
    return Object.keys(item.librarySessions ?? {}).filter((id) => !engine.has(id));
  },

  /** Moves this page's clock forward. */
  advanceClock(ms: number): void {
    clockOffset += ms;
  },

  /** Keeps the tracks a phone's leg sends (its microphone) for `microphoneStates`; yields how many it kept. */
  keepMicrophone(name: string, which: 'main' | 'consult' = 'main'): number {
    const senders = leg(name, which)?.peerConnection()?.getSenders() ?? [];
    const tracks = senders.flatMap((sender) => (sender.track ? [sender.track] : []));
    microphones.set(name, [...(microphones.get(name) ?? []), ...tracks]);
    return tracks.length;
  },

  /** The readyState of every kept microphone track of a phone, in the order kept. */
  microphoneStates: (name: string): MediaStreamTrackState[] =>
    (microphones.get(name) ?? []).map((track) => track.readyState),

  /** Uncaught errors and unhandled rejections so far (see escapes). */
  escapes: () => escapes,

  /** The cost of each frame received so far (see frameCosts). */
  frameCosts: () => frameCosts,

  /**
   * Closes every open WebSocket of the page, as a lost network would; with `down`, new ones fail too until
   * `restoreConnections`.
   */
  cutConnections(down = false): number {
    refusing = down;
    const open = sockets.filter((socket) => socket.readyState === RealWebSocket.OPEN);
    for (const socket of open) socket.close();
    return open.length;
  },

  restoreConnections(): void {
    refusing = false;
  },

  /** How many of the page's peer connections are not closed. */
  livePeerConnections: (): number => peerConnections.filter((pc) => pc.signalingState !== 'closed').length,

  /** Media of one leg: connection state, ICE servers, inbound packets and energy, outbound packets. */
  async media(name: string, which: 'main' | 'consult' = 'main') {
    const pc = leg(name, which)?.peerConnection();
    if (!pc) return null;
    const stats = await pc.getStats();
    const media = {
      connectionState: pc.connectionState,
      iceServers: pc.getConfiguration().iceServers,
      packetsReceived: 0,
      totalAudioEnergy: 0,
      packetsSent: 0,
    };
    stats.forEach((report: RtpReport) => {
      if (report.kind !== 'audio') return;
      if (report.type === 'inbound-rtp') {
        media.packetsReceived = report.packetsReceived ?? 0;
        media.totalAudioEnergy = report.totalAudioEnergy ?? 0;
      }
      if (report.type === 'outbound-rtp') media.packetsSent = report.packetsSent ?? 0;
    });
    return media;
  },

  /**
   * Energy of what one leg received over `ms`, measured on its remote stream (the peer connection's own statistic
   * stays at zero while the phone's playback element is muted).
   */
  async heard(name: string, which: 'main' | 'consult', ms: number): Promise<number | null> {
    const session = leg(name, which);
    const probe = session && streamEnergyProbe(session as never);
    if (!probe) return null;
    await new Promise((resolve) => setTimeout(resolve, ms));
    const energy = await probe.read();
    probe.stop();
    return energy;
  },

  /** Peak and RMS of what the phone's call audio output plays, over `ms`; null before its first call audio. */
  async outputLevel(name: string, ms: number) {
    const context = (entry(name).phone as unknown as { output: { context?: AudioContext } }).output.context;
    return context ? levelOf(context, ms) : null;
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
    const context = (output as unknown as { context?: AudioContext }).context;
    const results = [];
    for (const volume of volumes) {
      output.setVolume(volume);
      await new Promise((resolve) => setTimeout(resolve, 300));
      const level = context && (await levelOf(context, 400));
      if (!level) throw new Error('the call output has no graph to measure');
      results.push({ volume, ...level });
    }
    output.stop('leg');
    oscillator.stop();
    await source.close();
    return results;
  },
};

Object.assign(window, { T });
