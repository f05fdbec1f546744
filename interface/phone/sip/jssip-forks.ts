import type { RTCSession } from 'jssip/lib/RTCSession';
import type { IncomingResponse } from 'jssip/lib/SIPMessage';
import { logger } from '../shared/log';
import {
  type LibraryDialog,
  newClientDialog,
  responseInternals,
  type SessionInternals,
  sessionInternals,
} from './library-internals';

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
  const session = sessionInternals(raw);
  const receive = session._receiveInviteResponse.bind(raw);
  /** The dialogs of answers already ended, by their To tag. */
  const endedForks = new Map<string, LibraryDialog>();
  /** The To tag of the answer the call was established on. */
  let answeredTag: string | undefined;
  session._receiveInviteResponse = (response) => {
    const held = session._dialog;
    const answer = response.status_code >= 200 && response.status_code < 300;
    const tags = responseInternals(response);
    if (!answer || (held && tags.to_tag === held.id.remote_tag) || (!held && !raw.isEnded())) {
      receive(response);
      answeredTag ??= session._dialog?.id.remote_tag;
      return;
    }
    const ended = endedForks.get(tags.to_tag);
    if (ended) {
      ended.sendRequest('ACK');
      return;
    }
    const fork = forkDialog(raw, session, response);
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
function forkDialog(raw: RTCSession, session: SessionInternals, response: IncomingResponse): LibraryDialog | undefined {
  const { call_id: callId, from_tag: fromTag, to_tag: toTag } = responseInternals(response);
  const id = callId + fromTag + toTag;
  const early = session._earlyDialogs[id];
  if (early) {
    delete session._earlyDialogs[id];
    early.update(response, 'UAC');
    return early;
  }
  const made = newClientDialog(raw, response);
  if (made.error === undefined) return made;
  logger.warn('an answer without a Contact came for a call that did not take it; it cannot be ended', made.error);
  return undefined;
}
