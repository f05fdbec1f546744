import Dialog from 'jssip/lib/Dialog';
import type { RTCSession } from 'jssip/lib/RTCSession';
import type { IncomingResponse } from 'jssip/lib/SIPMessage';
import { logger } from '../shared/log';

/** The parts of the library's dialog that ending a fork needs. */
interface ForkDialog {
  readonly id: { call_id: string; local_tag: string; remote_tag: string };
  /** Set instead of a dialog when the response cannot make one (no Contact). */
  readonly error?: string;
  update(message: IncomingResponse, type: 'UAC'): void;
  sendRequest(method: 'ACK' | 'BYE'): unknown;
  terminate(): void;
}

interface DialogClass {
  new (owner: RTCSession, message: IncomingResponse, type: 'UAC'): ForkDialog;
}

/** What identifies the dialog of a response (the library's typings leave it out). */
interface DialogTags {
  call_id: string;
  from_tag: string;
  to_tag: string;
}

/** The parts of the library's session that decide which dialog an answer belongs to. */
interface SessionInternals {
  _dialog?: ForkDialog;
  _earlyDialogs: Record<string, ForkDialog>;
  _receiveInviteResponse(response: IncomingResponse): void;
}

/** The parts of the library's session that say whether the call is over. */
interface SessionState {
  isEnded(): boolean;
}

/**
 * Keeps an outgoing call on the dialog that answered first, and leaves no answer hanging after the call is over.
 *
 * When a forked INVITE is answered from a second branch, the library sends the ACK and the BYE for that answer on the
 * first dialog: the far end that answered first is hung up while the call still shows as active. And once the call is
 * over (hung up, or cancelled while ringing) the library drops every later answer unacknowledged: that far end keeps
 * sending its 200 and, when it gives up, holds a call no one is on. Here every 2xx the call does not take is
 * acknowledged and ended (BYE) on a dialog of its own; a retransmission of one already ended is only acknowledged,
 * and so is the call's own answer when it comes again after the call's BYE.
 */
export function keepFirstAnswer(raw: RTCSession): void {
  const session = raw as unknown as SessionInternals;
  const state = raw as unknown as SessionState;
  const receive = session._receiveInviteResponse.bind(raw);
  /** The dialogs of answers already ended, by their To tag. */
  const endedForks = new Map<string, ForkDialog>();
  /** The To tag of the answer the call was established on. */
  let answeredTag: string | undefined;
  session._receiveInviteResponse = (response) => {
    const held = session._dialog;
    const answer = response.status_code >= 200 && response.status_code < 300;
    const tags = response as unknown as DialogTags;
    if (!answer || (held && tags.to_tag === held.id.remote_tag) || (!held && !state.isEnded())) {
      receive(response);
      answeredTag ??= session._dialog?.id.remote_tag;
      return;
    }
    const ended = endedForks.get(tags.to_tag);
    if (ended) {
      ended.sendRequest('ACK');
      return;
    }
    const fork = forkDialog(session, response);
    if (!fork) return;
    const ownAnswer = tags.to_tag === answeredTag;
    if (!ownAnswer) logger.warn(`an answer (${tags.to_tag}) came for a call that did not take it; it is ended`);
    // Out of the library's table first, so nothing that branch sends reaches the call.
    fork.terminate();
    endedForks.set(tags.to_tag, fork);
    fork.sendRequest('ACK');
    if (!ownAnswer) fork.sendRequest('BYE');
  };
}

/** The dialog of a second branch's answer: its early dialog when it had one, else a new one. */
function forkDialog(session: SessionInternals, response: IncomingResponse): ForkDialog | undefined {
  const { call_id: callId, from_tag: fromTag, to_tag: toTag } = response as unknown as DialogTags;
  const id = callId + fromTag + toTag;
  const early = session._earlyDialogs[id];
  if (early) {
    delete session._earlyDialogs[id];
    early.update(response, 'UAC');
    return early;
  }
  const made = new (Dialog as unknown as DialogClass)(session as unknown as RTCSession, response, 'UAC');
  if (made.error === undefined) return made;
  logger.warn('an answer without a Contact came for a call that did not take it; it cannot be ended', made.error);
  return undefined;
}
