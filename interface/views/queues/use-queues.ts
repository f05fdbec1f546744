import { useCallback, useEffect, useState } from 'preact/hooks';
import { QueuePoller, type QueuesState } from '../../queues';

/**
 * Polls the queue service while `enabled`, faster while `open` (the panel is shown); a change of either restarts
 * the poll cycle with a poll at once. The state stays as last seen while polling is off, and polling ends with the
 * view.
 */
export function useQueues(enabled: boolean, open: boolean): QueuesState {
  const [poller] = useState(() => new QueuePoller());
  const [, setSeen] = useState(() => poller.getState());
  useEffect(() => poller.subscribe(() => setSeen(poller.getState())), [poller]);
  useEffect(() => {
    poller.start(enabled, open);
    return () => poller.end();
  }, [poller, enabled, open]);
  const refresh = useCallback(() => poller.refresh(), [poller]);
  return { ...poller.getState(), refresh };
}
