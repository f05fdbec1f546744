import { useState } from 'preact/hooks';
import type { Phone } from '../../phone';
import {
  type AccountSettings,
  type ConfigDocument,
  connectManualAccount,
  disconnectManualAccount,
  loadAccountSettings,
  type ManualAccountProblem,
  saveAccountSettings,
  type SignInStage,
} from '../../provisioning';
import { StatusLine } from '../status-line';
import { Texts } from '../texts';
import { usePhoneState } from '../use-phone-state';

export interface AccountSectionProps {
  phone: Phone;
  stage: SignInStage;
  account: ConfigDocument | undefined;
  onSignIn: () => void;
  onManual: () => void;
  /** The manual account was connected: the main window shows the dialpad. */
  onConnected: () => void;
}

type TextField = 'extension' | 'displayName' | 'wsUrl';

/**
 * The settings view's account section: the typed account while the configuration cannot be loaded, the provisioned
 * one otherwise, then the status line and the sign-in-again button. The password lives only in this section's state.
 */
export function AccountSection({ phone, stage, account, onSignIn, onManual, onConnected }: AccountSectionProps) {
  const state = usePhoneState(phone);
  const [settings, setSettings] = useState<AccountSettings>(loadAccountSettings);
  const [password, setPassword] = useState('');
  const [problem, setProblem] = useState<ManualAccountProblem>();

  const edit = (key: TextField) => (event: Event) => {
    const next = { ...settings, [key]: (event.currentTarget as HTMLInputElement).value };
    setSettings(next);
    saveAccountSettings(next);
    setProblem(undefined);
  };
  const field = (label: string, key: TextField) => (
    <label>
      {label}
      <input type="text" value={settings[key]} onInput={edit(key)} />
    </label>
  );
  const connect = () => {
    const found = connectManualAccount(phone, settings, password, onManual);
    setProblem(found);
    if (!found) onConnected();
  };
  const connected = state.registration === 'registered' || state.registration === 'connecting';

  return (
    <>
      <h1>{Texts.account}</h1>
      {stage === 'manual' ? (
        <>
          <p class="notice">{Texts.manualNotice}</p>
          {field(Texts.extension, 'extension')}
          <label>
            {Texts.password}
            <input
              type="password"
              autocomplete="off"
              value={password}
              onInput={(event) => setPassword(event.currentTarget.value)}
            />
          </label>
          {field(Texts.displayName, 'displayName')}
          {field(Texts.server, 'wsUrl')}
          {problem === 'bad-server' && <p class="notice problem">{Texts.badServer}</p>}
          {connected ? (
            <button type="button" onClick={() => disconnectManualAccount(phone, onManual)}>
              {Texts.disconnect}
            </button>
          ) : (
            <button
              type="button"
              class="primary"
              disabled={settings.extension === '' || password === ''}
              onClick={connect}
            >
              {Texts.connect}
            </button>
          )}
        </>
      ) : (
        account && (
          <dl>
            <dt>{Texts.displayName}</dt>
            <dd>{account.user?.displayName || account.user?.login}</dd>
            <dt>{Texts.extension}</dt>
            <dd>{account.sip.extension}</dd>
          </dl>
        )
      )}
      <StatusLine stage={stage} state={state} />
      <button type="button" disabled={stage === 'signing-in' || stage === 'loading'} onClick={onSignIn}>
        {Texts.signInAgain}
      </button>
    </>
  );
}
