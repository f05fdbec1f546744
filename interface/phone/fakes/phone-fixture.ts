// The engine's unit-test fixture: a Phone over the scripted SIP agent (fake-sip-agent.ts), with a call audio output
// and an early-media probe that only record, in the states the tests start from.
import { vi } from 'vitest';
import type { CallAudioOutput } from '../media/audio-output';
import { fakeAgents, FakeSession } from './fake-sip-agent';
import { MicrophoneError } from '../media/microphone';
import { Phone } from '../phone';
import type { CallRecord, StartOptions } from '../shared/phone-state';
import type { SipSession } from '../shared/sip-agent';

/** The account the tests start. */
export const account: StartOptions = {
  wsUrl: 'wss://pbx.test:8443/ws',
  extension: '1001',
  password: 'pw1001',
  displayName: 'Anna',
};

/** A call audio output that notes what it is asked to do; `failPlay` makes playing fail. */
export class FakeOutput {
  readonly log: string[] = [];
  failPlay = false;
  play(id: string): void {
    this.log.push(`play ${id}`);
    if (this.failPlay) throw new Error('no audio context');
  }
  stop(id: string): void {
    this.log.push(`stop ${id}`);
  }
  setSink(id: string): void {
    this.log.push(`sink ${id}`);
  }
  setVolume(percent: number): void {
    this.log.push(`volume ${percent}`);
  }
}

/** A microphone the phone opened: with what constraints, and whether it was closed again. */
export interface FakeMicrophone {
  constraints: MediaStreamConstraints;
  stream: MediaStream;
  closed(): boolean;
}

/**
 * Opens microphones that only note what happens to them; `failNext` fails the next one with that browser error, and
 * the next one opens only once `openWhen` settles, when set.
 */
export class FakeMicrophones {
  readonly opened: FakeMicrophone[] = [];
  failNext?: string;
  openWhen?: Promise<unknown>;

  readonly open = async (constraints: MediaStreamConstraints): Promise<MediaStream> => {
    const failure = this.failNext;
    const waiting = this.openWhen;
    this.failNext = this.openWhen = undefined;
    await waiting;
    if (failure) throw new MicrophoneError(new DOMException('refused', failure));
    const track = { stopped: false, stop: () => (track.stopped = true) };
    const stream = { getTracks: () => [track] } as unknown as MediaStream;
    this.opened.push({ constraints, stream, closed: () => track.stopped });
    return stream;
  };
}

/** Received energy per session, as the early-media probe reads it; a session without an entry has no audio. */
export const energies = new Map<SipSession, () => number>();

/** Lets every pending promise step run, with real timers. */
export const settle = (): Promise<void> => new Promise((resolve) => setTimeout(resolve, 0));

/** Lets every pending promise step run, with fake timers (which stay where they are). */
export const flush = (): Promise<unknown> => vi.advanceTimersByTimeAsync(0);

/** A new phone (not started), the agents it makes, its output, its microphones and the records it hands over. */
export function makePhone() {
  const made = fakeAgents();
  const output = new FakeOutput();
  const microphones = new FakeMicrophones();
  const phone = new Phone({
    openMicrophone: microphones.open,
    createAgent: made.factory,
    afterPaint: (run) => run(),
    output: output as unknown as CallAudioOutput,
    energyProbe: (session) => {
      const energy = energies.get(session);
      return energy && { read: () => Promise.resolve(energy()), stop: () => undefined };
    },
  });
  const records: CallRecord[] = [];
  phone.onCallEnded = (record) => records.push(record);
  return { phone, made, output, records, microphones };
}

/** A phone whose account (with `options` over {@link account}) is started and registered. */
export async function registeredPhone(options: Partial<StartOptions> = {}) {
  const parts = makePhone();
  await parts.phone.start({ ...account, ...options });
  const agent = parts.made.last();
  agent.reports.registered();
  return { ...parts, agent };
}

/** A registered phone with an incoming call from 1002 that rings. */
export async function ringingPhone() {
  const parts = await registeredPhone();
  const caller = parts.agent.invite(new FakeSession(true, '1002', 'Bjarni'));
  return { ...parts, caller };
}

/** A registered phone talking to 1002 (an outgoing call the far end answered); `withAudio`: it receives media. */
export async function talkingPhone({ withAudio = false } = {}) {
  const parts = await registeredPhone();
  await parts.phone.call('1002');
  const main = parts.agent.outgoing[0]!;
  if (withAudio) main.stream = {} as MediaStream;
  parts.agent.reports.established(main);
  return { ...parts, main };
}

/** A talking phone (with audio) that holds the main call, the far end confirming, and places a consult leg to 1003. */
export async function consultingPhone() {
  const parts = await talkingPhone({ withAudio: true });
  const started = parts.phone.consult('1003');
  await flush();
  parts.agent.reports.holdOutcome(parts.main, true);
  await started;
  const leg = parts.agent.outgoing[1]!;
  return { ...parts, leg };
}
