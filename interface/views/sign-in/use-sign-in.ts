import { useCallback, useEffect, useRef, useState } from 'preact/hooks';
import { type CallRecord, openEarlySocket, type Phone } from '../../phone';
import {
  type ConfigDocument,
  PbxEndpoints,
  type PhoneSession,
  type SignInStage,
  startPhoneSession,
} from '../../provisioning';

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

/** A session begun before the main view was drawn, waiting for the view that takes it. */
interface EarlySession {
  session: PhoneSession;
  /** The view's options once it took the session; until then what the session asked is kept. */
  view?: { current: SignInOptions };
  endedCalls: CallRecord[];
  settingsAsked: boolean;
}

let early: EarlySession | undefined;

/**
 * Begins the phone's sign-in before the main view's first render, so the shell's sign-in window, the PBX's
 * WebSocket handshake and the page's first drawing overlap; the main view's {@link useSignIn} takes the session over. What the session asks of the view
 * before then (an ended call, the settings view) is handed over when it takes it.
 */
export function beginSignIn(): void {
  if (early) return;
  // The PBX's socket needs no session: its handshake runs while the sign-in and the configuration do.
  openEarlySocket(PbxEndpoints.wsUrl);
  const waiting: EarlySession = {
    endedCalls: [],
    settingsAsked: false,
    session: startPhoneSession({
      onCallEnded: (record) => (waiting.view ? waiting.view.current.onCallEnded(record) : waiting.endedCalls.push(record)),
      showSettings: () => (waiting.view ? waiting.view.current.showSettings() : (waiting.settingsAsked = true)),
    }),
  };
  early = waiting;
}

/** The session begun early, for the view whose options `view` holds; undefined when none is waiting. */
function takeEarlySession(view: { current: SignInOptions }): PhoneSession | undefined {
  const waiting = early;
  if (!waiting || waiting.view) return undefined;
  waiting.view = view;
  for (const record of waiting.endedCalls.splice(0)) view.current.onCallEnded(record);
  if (waiting.settingsAsked) view.current.showSettings();
  return waiting.session;
}

/**
 * The main view's phone and sign-in: the session begun before the first render ({@link beginSignIn}), or else one
 * created after it (the first sign-in begins at once, the `online` handler and the watchdog run); stopped when the
 * view goes away.
 */
export function useSignIn(options: SignInOptions): SignIn {
  const latest = useRef(options);
  latest.current = options;
  const [session, setSession] = useState<PhoneSession>();
  const [state, setState] = useState<{ stage: SignInStage; account?: ConfigDocument }>({ stage: 'signing-in' });

  useEffect(() => {
    const started =
      takeEarlySession(latest) ??
      startPhoneSession({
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
