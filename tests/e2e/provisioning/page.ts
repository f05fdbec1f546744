// The provisioning harness page: the main window's phone session (sign-in, fall-backs, watchdog) and ICE-server
// providers on `window.T`, for the browser tests to drive.
import { type CallRecord, Phone } from '../../../interface/phone';
import { streamEnergyProbe } from '../../../interface/phone/media/early-media';
import {
  type ConfigDocument,
  fetchConfig,
  iceServerProvider,
  type PhoneSession,
  type SignInStage,
  startPhoneSession,
} from '../../../interface/provisioning';

// Test only: a peer connection may gather relay candidates alone, so a call proves that the TURN entry carries it.
if (new URLSearchParams(location.search).has('relayOnly')) {
  const RealPeerConnection = window.RTCPeerConnection;
  window.RTCPeerConnection = class extends RealPeerConnection {
    constructor(configuration?: RTCConfiguration) {
      super({ ...configuration, iceTransportPolicy: 'relay' });
    }
  };
}

// Every WebSocket the page opens, so a test can cut the phone's connection the way a network failure does.
const sockets: WebSocket[] = [];
const RealWebSocket = window.WebSocket;
window.WebSocket = class extends RealWebSocket {
  constructor(url: string | URL, protocols?: string | string[]) {
    super(url, protocols);
    sockets.push(this);
  }
};

interface SessionRecord {
  session: PhoneSession;
  stages: SignInStage[];
  settingsShown: number;
  records: CallRecord[];
}

let current: SessionRecord | undefined;

/** The phone's main call (the engine's own field). */
const mainCall = () =>
  (session().session.phone as unknown as { calls: { main?: { peerConnection(): RTCPeerConnection | undefined } } })
    .calls.main;
const session = (): SessionRecord => {
  if (!current) throw new Error('no session started');
  return current;
};

const T = {
  /** Starts the main window's phone session; `watchdog` shortens the watchdog's period and threshold (ms). */
  start(watchdog?: { periodMs: number; thresholdMs: number }): void {
    const record: SessionRecord = { session: undefined as never, stages: [], settingsShown: 0, records: [] };
    record.session = startPhoneSession({
      onCallEnded: (call) => record.records.push(call),
      showSettings: () => void record.settingsShown++,
      ...(watchdog && {
        watchdogPeriodMs: watchdog.periodMs,
        signInDeps: { watchdogThresholdMs: watchdog.thresholdMs },
      }),
    });
    const { signIn } = record.session;
    record.stages.push(signIn.getState().stage);
    signIn.subscribe(() => {
      const { stage } = signIn.getState();
      if (record.stages.at(-1) !== stage) record.stages.push(stage);
    });
    current = record;
  },
  stop(): void {
    current?.session.stop();
    current = undefined;
  },
  /** What the views would show, in one record. */
  state() {
    const { session: s, stages, settingsShown, records } = session();
    const { stage, account } = s.signIn.getState();
    const { registration, error, problem, call, presence } = s.phone.getState();
    return {
      stage,
      stages,
      settingsShown,
      account: account && { extension: account.sip.extension, login: account.user.login },
      registration,
      call,
      error,
      problem,
      records: records.length,
      presence,
      inFlight: s.signIn.signInsInFlight(),
    };
  },
  signInAgain: () => session().session.signIn.onSignIn(),
  phone: (): Phone => session().session.phone,
  call: (number: string) => session().session.phone.call(number),
  answer: () => session().session.phone.answer(),
  hangup: () => session().session.phone.hangup(),

  /** Closes every open WebSocket of the page, as a lost network would. */
  cutConnections(): number {
    const open = sockets.filter((socket) => socket.readyState === RealWebSocket.OPEN);
    for (const socket of open) socket.close();
    return open.length;
  },

  /** One run of a provider made from the configuration as the service gives it now, `change`d first. */
  async iceServers(change?: Partial<ConfigDocument>) {
    const document = { ...(await fetchConfig()), ...change };
    return iceServerProvider(document)();
  },
  /** A provider kept across runs, made from the service's document with `change`. */
  async makeProvider(change?: Partial<ConfigDocument>) {
    const run = iceServerProvider({ ...(await fetchConfig()), ...change });
    (window as unknown as { provider: typeof run }).provider = run;
  },
  runProvider: () => (window as unknown as { provider: () => Promise<unknown> }).provider(),

  /** Energy of what the main call received over `ms`, measured on its remote stream. */
  async heard(ms: number): Promise<number | null> {
    const probe = mainCall() && streamEnergyProbe(mainCall() as never);
    if (!probe) return null;
    await new Promise((resolve) => setTimeout(resolve, ms));
    const energy = await probe.read();
    probe.stop();
    return energy;
  },

  /** The main call's media: the selected candidate pair's types and the audio packets each way. */
  async media() {
    const pc = mainCall()?.peerConnection();
    if (!pc) return null;
    const stats = await pc.getStats();
    const byId = new Map<string, Record<string, unknown>>();
    stats.forEach((report: Record<string, unknown>) => byId.set(report.id as string, report));
    const media = {
      connectionState: pc.connectionState,
      iceServers: pc.getConfiguration().iceServers,
      pair: undefined as undefined | { local: unknown; remote: unknown },
      packetsReceived: 0,
      packetsSent: 0,
    };
    for (const report of byId.values()) {
      if (report.type === 'transport' && report.selectedCandidatePairId) {
        const pair = byId.get(report.selectedCandidatePairId as string)!;
        media.pair = {
          local: byId.get(pair.localCandidateId as string)?.candidateType,
          remote: byId.get(pair.remoteCandidateId as string)?.candidateType,
        };
      }
      if (report.kind !== 'audio') continue;
      if (report.type === 'inbound-rtp') media.packetsReceived = (report.packetsReceived as number) ?? 0;
      if (report.type === 'outbound-rtp') media.packetsSent = (report.packetsSent as number) ?? 0;
    }
    return media;
  },
};

(window as unknown as { T: typeof T }).T = T;
