import { useEffect } from 'preact/hooks';
import { type IncomingAction, insideShell, listenIncomingAction, showMain } from '../../bridge';
import { createLogger } from '../../log';
import type { Phone } from '../../phone';

const logger = createLogger('incoming');

/** The only window whose presses count: a page in any other window cannot answer or hang up calls. */
const incomingWindowLabel = 'incoming';

/**
 * What a press in the incoming-call window does. `answer` answers and brings the main window forward (even with
 * nothing ringing); `decline` declines only a call that still rings unanswered, so a late press after the call was
 * answered elsewhere keeps the call.
 */
export function actOnIncoming(phone: Phone, action: IncomingAction): void {
  if (action === 'answer') {
    void phone.answer();
    showMain().catch((failure: unknown) => logger.warn('main window not shown', failure));
    return;
  }
  const { call, answering } = phone.getState();
  if (call === 'ringing' && !answering) void phone.hangup();
}

/** Carries out the presses of the incoming-call window for as long as `phone` is given (inside the shell only). */
export function useIncomingActions(phone: Phone): void {
  useEffect(() => {
    if (!insideShell) return;
    let gone = false;
    let unlisten: (() => void) | undefined;
    listenIncomingAction((action, sender) => {
      if (sender === incomingWindowLabel) actOnIncoming(phone, action);
      else logger.warn('incoming-action from another window ignored', sender);
    }).then(
      (stop) => {
        // The view may have gone while the shell was still agreeing to send the event.
        if (gone) stop();
        else unlisten = stop;
      },
      (failure: unknown) => logger.warn('incoming-action not listened for', failure),
    );
    return () => {
      gone = true;
      unlisten?.();
    };
  }, [phone]);
}
