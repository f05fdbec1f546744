import type { Calls, SessionKind } from './calls';
import type { HoldControl } from './hold-control';
import { closeMicrophone } from './media/microphone';
import { logger } from './shared/log';
import type { PhonePatch, PhoneState } from './shared/phone-state';
import type { CallMedia, SipAgent, SipSession } from './shared/sip-agent';

/**
 * Status code of the SIP status line that a transfer NOTIFY carries (a message/sipfrag body such as
 * "SIP/2.0 200 OK"); undefined when the body does not begin with one.
 */
export function sipfragStatus(body: string | undefined): number | undefined {
  const match = /^\s*SIP\/2\.0\s+(\d{3})(?![A-Za-z0-9_])/.exec(body ?? '');
  return match ? Number(match[1]) : undefined;
}

/** An action that holds the engine's one slot for preparing a call: it gets the agent and a test that it is current. */
export type SlotAction = (agent: SipAgent, alive: () => boolean) => Promise<void>;

/** What transfers and consults use of the engine. */
export interface TransferHost {
  readonly calls: Calls;
  readonly hold: HoldControl;
  state(): PhoneState;
  set(patch: PhonePatch): void;
  isLive(agent: SipAgent): boolean;
  /** Runs a step on the main call as it is now (see the engine's `inCall`). */
  inCall(step: (agent: SipAgent, session: SipSession) => Promise<void> | void): Promise<void>;
  /** Lets one call, answer or consult be prepared at a time (see the engine's `reserve`). */
  reserve(action: SlotAction): Promise<void>;
  prepareMedia(): Promise<CallMedia>;
  /** Starts an outgoing session of the given kind with its media. */
  dial(agent: SipAgent, number: string, kind: SessionKind, media: CallMedia): Promise<void>;
  /** The SIP address of a number; fails for one without a digit. */
  addressOf(number: string): string;
}

/** Blind and attended transfer of the main call, and the consult leg that an attended transfer goes through. */
export class Transfers {
  constructor(private readonly host: TransferHost) {}

  /** Blind transfer of the main call to a number (REFER); the far end ends the call once it has moved. */
  transfer(number: string): Promise<void> {
    return this.host.inCall((agent, session) => this.refer(agent, session, number));
  }

  /**
   * Holds and silences the active main call and places a consult leg to a number. Does nothing unless a main call is
   * active and no consult leg exists, or while another call, answer or consult is being prepared.
   */
  consult(number: string): Promise<void> {
    const { calls, hold } = this.host;
    const main = calls.main;
    if (!main || this.host.state().call !== 'active' || calls.consult) return Promise.resolve();
    return this.host.reserve(async (agent, alive) => {
      hold.silenceForConsult(agent, main);
      let held: boolean;
      try {
        held = await hold.setHeld(agent, main, true);
      } catch (failure) {
        hold.unsilence(agent, main);
        throw failure;
      }
      if (!held) {
        hold.unsilence(agent, main);
        hold.failed(agent, main);
        return;
      }
      const media = await this.host.prepareMedia();
      if (calls.main === main && alive()) await this.host.dial(agent, number, 'consult', media);
      else closeMicrophone(media.microphone);
    });
  }

  /** Attended transfer: refers the held main call to the answered consult leg (REFER with Replaces). */
  complete(): Promise<void> {
    return this.host.inCall(async (agent, session) => {
      const leg = this.host.calls.consult;
      if (leg && this.host.state().consult?.answered) await this.refer(agent, session, leg);
    });
  }

  /** Ends the consult leg and resumes the main call, ending its silence. */
  cancelConsult(): Promise<void> {
    return this.host.inCall(async (agent, session) => {
      const leg = this.host.calls.consult;
      if (!leg) return;
      await agent.hangup(leg);
      await this.host.hold.takeOffHold(agent, session);
    });
  }

  /**
   * Sends a REFER for a session, to a number or to the consult leg; a rejection or a failure NOTIFY that arrives
   * while the session is still the main call is shown as `transfer-failed`.
   */
  private async refer(agent: SipAgent, session: SipSession, target: string | SipSession): Promise<void> {
    this.host.set({ problem: undefined });
    const to = typeof target === 'string' ? this.host.addressOf(target) : target;
    const failed = () => {
      if (this.host.isLive(agent) && session === this.host.calls.main) this.host.set({ problem: 'transfer-failed' });
    };
    await agent.transfer(session, to, {
      onReject: failed,
      onNotify: (notification) => {
        notification.accept().catch((failure: unknown) => logger.debug('transfer NOTIFY not accepted', failure));
        const status = sipfragStatus(notification.body);
        if (status !== undefined && status >= 300) failed();
      },
    });
  }
}
