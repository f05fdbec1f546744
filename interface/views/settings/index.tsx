import type { DevicePrefs } from '../../audio';
import type { Phone } from '../../phone';
import type { ConfigDocument } from '../../provisioning';
import type { UpdaterState } from '../../updater';
import { AccountSection } from '../account';
import type { SignInStage } from '../status-text';
import { Texts } from '../texts';
import { UpdatesSection } from '../updates';
import { usePhoneState } from '../use-phone-state';
import { DeviceSettings } from './device-settings';

export interface SettingsViewProps {
  phone: Phone;
  stage: SignInStage;
  account: ConfigDocument | undefined;
  devices: DevicePrefs;
  chooseDevices: (devices: DevicePrefs) => void;
  updater: UpdaterState;
  onSignIn: () => void;
  onManual: () => void;
  onConnected: () => void;
}

/**
 * The settings view: the account section, the audio devices and the updates, each under its heading. The sections
 * render their headings and fields straight into this column (no wrapper), so its spacing applies to them.
 */
export function SettingsView(props: SettingsViewProps) {
  const { phone, stage, account, devices, chooseDevices, updater, onSignIn, onManual, onConnected } = props;
  const busy = usePhoneState(phone).call !== 'idle';
  return (
    <main class="settings">
      <AccountSection {...{ phone, stage, account, onSignIn, onManual, onConnected }} />
      <h1>{Texts.devices}</h1>
      <DeviceSettings devices={devices} chooseDevices={chooseDevices} />
      {updater.version !== '' && <UpdatesSection updater={updater} busy={busy} />}
    </main>
  );
}
