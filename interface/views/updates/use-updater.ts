import { useCallback, useEffect, useState } from 'preact/hooks';
import type { Phone } from '../../phone';
import { UpdateScheduler, type UpdaterState, type UpdateSchedulerParts } from '../../updater';

/**
 * The update schedule for the life of the calling view: started on first use (inside the shell only), told of the
 * phone and the busy flag on every render, ended with the view. `parts` replaces the real shell (tests).
 */
export function useUpdater(busy: boolean, phone: Phone | undefined, parts?: UpdateSchedulerParts): UpdaterState {
  const [scheduler] = useState(() => new UpdateScheduler(parts));
  const [, setSeen] = useState(() => scheduler.getState());
  useEffect(() => {
    const unsubscribe = scheduler.subscribe(() => setSeen(scheduler.getState()));
    scheduler.start();
    return () => {
      unsubscribe();
      scheduler.end();
    };
  }, [scheduler]);
  useEffect(() => scheduler.setPhone(phone, busy), [scheduler, phone, busy]);

  const setAuto = useCallback((on: boolean) => scheduler.setAuto(on), [scheduler]);
  const checkNow = useCallback(() => void scheduler.checkNow(), [scheduler]);
  const installNow = useCallback(() => void scheduler.installNow(), [scheduler]);
  return { ...scheduler.getState(), setAuto, checkNow, installNow };
}
