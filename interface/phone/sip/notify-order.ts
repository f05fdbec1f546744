import { hasToTag, SipWebSocket } from './sip-socket';

/** A NOTIFY held for its subscription's 2xx is handed on after this at the latest. */
const holdLimitMs = 2000;

const headerPart = (text: string): string => text.slice(0, Math.max(0, text.indexOf('\r\n\r\n')));
const callIdOf = (head: string): string | undefined => /^(?:Call-ID|i)[ \t]*:[ \t]*(\S+)/im.exec(head)?.[1];
const cseqMethodOf = (head: string): string | undefined => /^CSeq[ \t]*:[ \t]*\d+[ \t]+(\w+)/im.exec(head)?.[1];

/**
 * The SIP socket of the phone, which keeps a subscription's first NOTIFY in order. A PBX may send the first NOTIFY
 * of a subscription before the 200 to its SUBSCRIBE (RFC 6665 allows it, and a busy multi-process PBX does it); the
 * library knows the dialog only from the 2xx and would answer such a NOTIFY 481, which ends the subscription at the
 * PBX without a word. So a NOTIFY for a SUBSCRIBE still waiting for its final answer waits too, and follows that
 * answer (or goes on after 2 s).
 */
export class SipSocket extends SipWebSocket {
  /** Call-IDs of SUBSCRIBEs sent that opened a dialog and have no final answer yet. */
  private readonly unanswered = new Set<string>();
  /** NOTIFYs held per Call-ID, with the timer that hands them on. */
  private readonly held = new Map<string, { frames: (string | ArrayBuffer)[]; timer: ReturnType<typeof setTimeout> }>();

  override send(message: string | ArrayBufferLike | Blob | ArrayBufferView): boolean {
    if (typeof message === 'string' && message.startsWith('SUBSCRIBE ')) {
      const callId = callIdOf(headerPart(message));
      // A SUBSCRIBE outside a dialog opens one.
      if (callId && !hasToTag(message)) this.unanswered.add(callId);
    }
    return super.send(message);
  }

  override disconnect(): void {
    for (const callId of [...this.held.keys()]) this.release(callId, false);
    this.unanswered.clear();
    super.disconnect();
  }

  protected override receive(data: string | ArrayBuffer): void {
    if (this.unanswered.size === 0 || typeof data !== 'string') {
      super.receive(data);
      return;
    }
    const head = headerPart(data);
    const callId = callIdOf(head);
    if (callId === undefined || !this.unanswered.has(callId)) {
      super.receive(data);
      return;
    }
    if (data.startsWith('NOTIFY ')) {
      this.hold(callId, data);
      return;
    }
    super.receive(data);
    const final = data.startsWith('SIP/2.0 ') && !data.startsWith('SIP/2.0 1') && cseqMethodOf(head) === 'SUBSCRIBE';
    // A digest challenge is final too; the SUBSCRIBE sent again with credentials is waited for anew.
    if (final) {
      this.unanswered.delete(callId);
      this.release(callId, true);
    }
  }

  private hold(callId: string, frame: string): void {
    const entry = this.held.get(callId);
    if (entry) {
      entry.frames.push(frame);
      return;
    }
    const timer = setTimeout(() => {
      this.unanswered.delete(callId);
      this.release(callId, true);
    }, holdLimitMs);
    this.held.set(callId, { frames: [frame], timer });
  }

  private release(callId: string, deliver: boolean): void {
    const entry = this.held.get(callId);
    if (!entry) return;
    this.held.delete(callId);
    clearTimeout(entry.timer);
    if (deliver) for (const frame of entry.frames) super.receive(frame);
  }
}
