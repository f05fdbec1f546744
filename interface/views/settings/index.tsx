import type { Phone } from '../../phone';
import type { SignInStage } from '../status-text';
import { Texts } from '../texts';

export interface SettingsViewProps {
  phone: Phone;
  stage: SignInStage;
}

/**
 * The settings view: the account section, the audio devices and the updates, each under its heading. The sections
 * render their headings and fields straight into this column (no wrapper), so its spacing applies to them.
 */
export function SettingsView(_props: SettingsViewProps) {
  return (
    <main class="settings">
      <h1>{Texts.devices}</h1>
    </main>
  );
}
