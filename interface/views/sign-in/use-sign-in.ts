import { useCallback, useEffect, useRef, useState } from 'preact/hooks';
import type { CallRecord, Phone } from '../../phone';
import { type ConfigDocument, type PhoneSession, type SignInStage, startPhoneSession } from '../../provisioning';

export interface SignInOptions {
  /**
   * Each ended call. The latest function given is the one called, but calls end long after any render: add the
   * record to the list as it is then, with a state updater, never to a list read at render time.
   */
  onCallEnded: (record: CallRecord) => void;
  /** The manual fall-back opens the settings view. */
  showSettings: () => void;
}

/** What the main view gets from its sign-in. */
export interface SignIn {
  /** Absent until the first effect has created it. */
  phone: Phone | undefined;
  stage: SignInStage;
  account: ConfigDocument | undefined;
  /** The sign-in-again button. */
  onSignIn: () => void;
  /** The manual connect and disconnect buttons. */
  onManual: () => void;
}

/**
 * The main view's phone and sign-in: created once after the first render (the first sign-in begins at once, the
 * `online` handler and the watchdog run), stopped when the view goes away.
 */
export function useSignIn(options: SignInOptions): SignIn {
  const latest = useRef(options);
  latest.current = options;
  const [session, setSession] = useState<PhoneSession>();
  const [state, setState] = useState<{ stage: SignInStage; account?: ConfigDocument }>({ stage: 'signing-in' });

  useEffect(() => {
    const started = startPhoneSession({
      onCallEnded: (record) => latest.current.onCallEnded(record),
      showSettings: () => latest.current.showSettings(),
    });
    const unsubscribe = started.signIn.subscribe(() => setState(started.signIn.getState()));
    setState(started.signIn.getState());
    setSession(started);
    return () => {
      unsubscribe();
      started.stop();
    };
  }, []);

  const onSignIn = useCallback(() => session?.signIn.onSignIn(), [session]);
  const onManual = useCallback(() => session?.signIn.onManual(), [session]);
  return { phone: session?.phone, stage: state.stage, account: state.account, onSignIn, onManual };
}
