// The call-control harness page: one real Phone per name on `window.C`, with the statistics of its main call and
// consult leg, for the browser tests to drive.
import { Phone, type CallRecord, type PhoneState, type StartOptions } from '../../../../interface/phone';
import { streamEnergyProbe } from '../../../../interface/phone/early-media';

interface Entry {
  phone: Phone;
  records: CallRecord[];
  states: PhoneState[];
  /** The state as a view would render it: read once after each turn in which it changed. */
  rendered: PhoneState[];
}

interface Leg {
  peerConnection(): RTCPeerConnection | undefined;
  remoteStream(): MediaStream | undefined;
}

const phones = new Map<string, Entry>();

// The pulled-call window is 20 s; tests move this page's clock instead of waiting it out.
const realNow = Date.now.bind(Date);
let clockOffset = 0;
Date.now = () => realNow() + clockOffset;

// Every WebSocket the page opens, so a test can cut the phone's connection the way a network failure does.
const sockets: WebSocket[] = [];
const RealWebSocket = window.WebSocket;
window.WebSocket = class extends RealWebSocket {
  constructor(url: string | URL, protocols?: string | string[]) {
    super(url, protocols);
    sockets.push(this);
  }
};

function entry(name: string): Entry {
  const found = phones.get(name);
  if (!found) throw new Error(`no phone ${name}`);
  return found;
}

/** The phone's main call or consult leg (the engine's own fields). */
function leg(name: string, which: 'main' | 'consult'): Leg | undefined {
  const inner = entry(name).phone as unknown as { session?: Leg; consultSession?: Leg };
  return which === 'main' ? inner.session : inner.consultSession;
}

const C = {
  create(name: string): void {
    const phone = new Phone();
    const item: Entry = { phone, records: [], states: [], rendered: [] };
    phone.onCallEnded = (record) => item.records.push(record);
    let renderQueued = false;
    phone.subscribe(() => {
      item.states.push(phone.getState());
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

  /** Moves this page's clock forward. */
  advanceClock(ms: number): void {
    clockOffset += ms;
  },

  /** Closes every open WebSocket of the page, as a lost network would. */
  cutConnections(): number {
    const open = sockets.filter((socket) => socket.readyState === RealWebSocket.OPEN);
    for (const socket of open) socket.close();
    return open.length;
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

  /** Media of one leg: connection state, inbound packets and energy, outbound packets. */
  async media(name: string, which: 'main' | 'consult' = 'main') {
    const pc = leg(name, which)?.peerConnection();
    if (!pc) return null;
    const stats = await pc.getStats();
    const media = { connectionState: pc.connectionState, packetsReceived: 0, totalAudioEnergy: 0, packetsSent: 0 };
    type Report = {
      type: string;
      kind?: string;
      packetsReceived?: number;
      totalAudioEnergy?: number;
      packetsSent?: number;
    };
    stats.forEach((report: Report) => {
      if (report.type === 'inbound-rtp' && report.kind === 'audio') {
        media.packetsReceived = report.packetsReceived ?? 0;
        media.totalAudioEnergy = report.totalAudioEnergy ?? 0;
      }
      if (report.type === 'outbound-rtp' && report.kind === 'audio') media.packetsSent = report.packetsSent ?? 0;
    });
    return media;
  },
};

Object.assign(window, { C });
