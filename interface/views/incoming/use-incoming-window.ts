import { useEffect } from 'preact/hooks';
import { incomingPopup, insideShell } from '../../bridge';
import { createLogger } from '../../log';

const logger = createLogger('incoming');

/**
 * Opens the incoming-call window while `wanted` holds and the main window does not have the focus at the moment
 * `wanted` or `caller` changes; closes it again on the next change or when the view goes away. The focus is looked
 * at only then: gaining or losing it while ringing changes nothing.
 */
export function useIncomingWindow(wanted: boolean, caller: string | undefined): void {
  useEffect(() => {
    if (!wanted || !insideShell || document.hasFocus()) return;
    incomingPopup(caller ?? '').catch((failure: unknown) => logger.warn('incoming window not opened', failure));
    return () => {
      incomingPopup(null).catch((failure: unknown) => logger.warn('incoming window not closed', failure));
    };
  }, [wanted, caller]);
}
