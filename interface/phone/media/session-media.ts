import type { CallAudioOutput } from './audio-output';
import { EarlyMediaPoll, type EnergyProbeFactory } from './early-media';
import * as limits from '../shared/constants';
import { logger } from '../shared/log';
import type { IceServerProvider } from '../shared/phone-state';
import type { CallMedia, MediaOptions, ProvisionalResponse, SipSession } from '../shared/sip-agent';

/** What the media of the calls reads and changes of the engine. */
export interface SessionMediaHost {
  /** The call the user talks to. */
  talking(): SipSession | undefined;
  /** The session is a call not yet answered. */
  unanswered(session: SipSession): boolean;
  ringback(): boolean;
  setRingback(ringback: boolean): void;
}

/** What the media is made of; tests replace the output, the energy probe and the microphone. */
export interface SessionMediaParts {
  output: CallAudioOutput;
  energyProbe: EnergyProbeFactory;
  openMicrophone: (constraints: MediaStreamConstraints) => Promise<MediaStream>;
}

/**
 * The media of the phone's sessions: each session's microphone and ICE servers made ready, where its far end plays,
 * and an outgoing call's early media (played, with the local ringback when it stays silent or never comes).
 */
export class SessionMedia {
  /** The options the SIP library reads for each new session's peer connection. */
  readonly options: MediaOptions = {
    iceGatheringTimeout: limits.iceGatheringTimeoutMs,
    peerConnectionConfiguration: { iceServers: [] },
  };
  private iceServers?: IceServerProvider;
  private microphoneId = '';
  private readonly audio = new Map<SipSession, HTMLAudioElement>();
  /** A provisional response with a body was seen on the current outgoing call. */
  private earlyMedia = false;
  private readonly earlyMediaPoll: EarlyMediaPoll;

  constructor(
    private readonly parts: SessionMediaParts,
    private readonly host: SessionMediaHost,
  ) {
    this.earlyMediaPoll = new EarlyMediaPoll({
      talking: () => host.talking(),
      unanswered: (session) => host.unanswered(session),
      ringback: () => host.ringback(),
      setRingback: (ringback) => host.setRingback(ringback),
      probe: (session) => parts.energyProbe(session),
    });
  }

  /** Where the next sessions' ICE servers come from (the running account's). */
  useIceServers(provider: IceServerProvider | undefined): void {
    this.iceServers = provider;
  }

  /** No session is being made: the ICE servers written for the last one are cleared. */
  clearIceServers(): void {
    this.options.peerConnectionConfiguration = { iceServers: [] };
  }

  /** Chooses the microphone for the next call or answer ("" = default); a call in progress keeps its own. */
  setMicrophone(deviceId: string): void {
    this.microphoneId = deviceId;
  }

  /**
   * Gets the next session's media ready: the ICE servers written into the media options the library reads, then the
   * microphone opened. The microphone comes first on purpose, before the library makes the peer connection: the web
   * engine settles, when a peer connection is made, whether it may gather the machine's own addresses, and it lets
   * only a page that has had the microphone do so. Made earlier, the first call after a start offers no usable
   * address (on a loopback-only machine none at all, elsewhere only a hidden mDNS name) and carries no sound.
   */
  async prepare(): Promise<CallMedia> {
    const iceServers = this.iceServers ? await this.iceServers() : [];
    this.options.peerConnectionConfiguration = { iceServers };
    return { microphone: await this.parts.openMicrophone(this.microphoneConstraints()) };
  }

  private microphoneConstraints(): MediaStreamConstraints {
    // A plain deviceId is a preference: another microphone is used when the chosen one is gone.
    return { audio: this.microphoneId ? { deviceId: this.microphoneId } : true, video: false };
  }

  /** The hidden, muted element in which the library plays a session's received media. */
  elementFor(session: SipSession): HTMLAudioElement {
    let element = this.audio.get(session);
    if (!element) {
      element = document.createElement('audio');
      element.autoplay = true;
      element.muted = true;
      this.audio.set(session, element);
    }
    return element;
  }

  /** Plays a session's far end through the call audio output, or through its own element when that fails. */
  hear(session: SipSession): void {
    const stream = session.remoteStream();
    if (!stream) return;
    try {
      this.parts.output.play(session.id, stream);
    } catch (failure) {
      logger.warn('call audio output failed; playing on the default device', failure);
      const element = this.audio.get(session);
      if (element) element.muted = false;
    }
  }

  /** An outgoing call starts: no early media seen yet, and none watched. */
  beginOutgoing(): void {
    this.earlyMedia = false;
    this.stopEarlyMediaCheck();
  }

  /**
   * A provisional response to the INVITE of an outgoing call, after the library has set up any early media in it:
   * the first one with a body plays that early media and watches whether it stays silent; a bare 180 before any
   * early media asks for the local ringback.
   */
  progress(response: ProvisionalResponse): void {
    if (this.earlyMedia) return;
    if (response.body !== '') {
      this.earlyMedia = true;
      const talking = this.host.talking();
      if (talking) this.hear(talking);
      this.host.setRingback(false);
      this.earlyMediaPoll.start();
    } else if (response.status === 180) {
      this.host.setRingback(true);
    }
  }

  stopEarlyMediaCheck(): void {
    this.earlyMediaPoll.stop();
  }

  /** Stops playing a session's far end. */
  stopPlaying(session: SipSession): void {
    this.parts.output.stop(session.id);
  }

  /** A session ended: its element is let go. */
  forget(session: SipSession): void {
    this.audio.delete(session);
  }

  /** Every session is gone: every element is let go. */
  forgetAll(): void {
    this.audio.clear();
  }
}
