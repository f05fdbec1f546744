import type { RTCSession } from 'jssip/lib/RTCSession';
import type { IncomingRequest } from 'jssip/lib/SIPMessage';
import type { SipSession } from '../shared/sip-agent';

/**
 * A JsSIP session seen through {@link SipSession}. It gathers the tracks its peer connection receives into one
 * stream and plays that stream in the element the phone gave for it.
 */
export class JsSipLeg implements SipSession {
  readonly id: string;
  readonly incoming: boolean;
  private stream?: MediaStream;
  private attached?: RTCPeerConnection;

  constructor(
    readonly raw: RTCSession,
    private readonly request: IncomingRequest | undefined,
    private readonly element: () => HTMLAudioElement,
  ) {
    this.id = raw.id;
    this.incoming = raw.direction === 'incoming';
  }

  get remoteName(): string {
    return this.raw.remote_identity?.display_name || '';
  }

  get remoteUser(): string {
    return this.raw.remote_identity?.uri.user || '';
  }

  header(name: string): string | undefined {
    return this.request?.hasHeader(name) ? this.request.getHeader(name) : undefined;
  }

  remoteStream(): MediaStream | undefined {
    const pc = this.peerConnection();
    if (!pc) return undefined;
    const stream = (this.stream ??= new MediaStream());
    for (const receiver of pc.getReceivers()) {
      if (receiver.track && !stream.getTrackById(receiver.track.id)) stream.addTrack(receiver.track);
    }
    return stream;
  }

  peerConnection(): RTCPeerConnection | undefined {
    return (this.raw.connection as RTCPeerConnection | undefined) ?? undefined;
  }

  /** Plays what the peer connection receives in the phone's element for this leg, from now on. */
  attach(pc: RTCPeerConnection): void {
    if (this.attached === pc) return;
    this.attached = pc;
    pc.addEventListener('track', () => this.play());
    if (pc.getReceivers().some((receiver) => receiver.track)) this.play();
  }

  private play(): void {
    const element = this.element();
    const stream = this.remoteStream();
    if (element.srcObject !== stream) element.srcObject = stream ?? null;
    element.play().catch(() => undefined);
  }
}
