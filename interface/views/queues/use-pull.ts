import { useEffect, useRef, useState } from 'preact/hooks';
import type { Phone } from '../../phone';
import { pullWaitingCall, type QueuesState, type WaitingCall } from '../../queues';
import { Texts } from '../texts';

/** The panel's pull: which call is being pulled, the last failure's text, and the action itself. */
export interface PullControl {
  pulling?: string;
  pullProblem?: string;
  pull(call: WaitingCall): void;
}

/**
 * Pulls one waiting call at a time. Its outcome is shown only while the panel that started it is; a pull that ends
 * after the panel closed still tells the main view about a pulled call and still polls the queues again.
 */
export function usePull(phone: Phone, queues: QueuesState, onPulled: () => void): PullControl {
  const [pulling, setPulling] = useState<string>();
  const [pullProblem, setPullProblem] = useState<string>();
  const shown = useRef(true);
  const busy = useRef(false);
  useEffect(
    () => () => {
      shown.current = false;
    },
    [],
  );

  const pull = (call: WaitingCall) => {
    if (busy.current) return;
    busy.current = true;
    setPulling(call.id);
    setPullProblem(undefined);
    void pullWaitingCall(phone, call.id).then((outcome) => {
      busy.current = false;
      if (shown.current) {
        if (outcome !== 'pulled') setPullProblem(outcome === 'gone' ? Texts.pullGone : Texts.pullFailed);
        setPulling(undefined);
      }
      if (outcome === 'pulled') onPulled();
      queues.refresh();
    });
  };
  return { pulling, pullProblem, pull };
}
