import { useEffect, useState } from 'preact/hooks';
import type { PhoneState } from '../../phone';
import { isEdgeLoginWaiting, showLogin, type SignInStage, subscribeEdgeLoginWaiting } from '../../provisioning';
import { statusParts } from '../status-text';
import { Texts } from '../texts';

/** Whether the sign-in page waits for the user; every change renders at once. */
function useEdgeLoginWaiting(): boolean {
  const [waiting, setWaiting] = useState(isEdgeLoginWaiting);
  useEffect(() => {
    // A change between the first render and this subscription would otherwise go unseen.
    setWaiting(isEdgeLoginWaiting());
    return subscribeEdgeLoginWaiting(() => setWaiting(isEdgeLoginWaiting()));
  }, []);
  return waiting;
}

export interface StatusLineProps {
  stage: SignInStage;
  state: PhoneState;
}

/** The one status line; while the sign-in page waits for the user, a link that brings it forward. */
export function StatusLine({ stage, state }: StatusLineProps) {
  const waiting = useEdgeLoginWaiting();
  return (
    <p class="status">
      {waiting ? (
        <button type="button" class="link" onClick={showLogin}>
          {Texts.signInWaiting}
        </button>
      ) : (
        statusParts(stage, state).map((part) => (typeof part === 'string' ? part : <bdi>{part.outside}</bdi>))
      )}
    </p>
  );
}
