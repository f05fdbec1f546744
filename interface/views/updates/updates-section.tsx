import type { UpdaterState } from '../../updater';
import { Texts } from '../texts';

export interface UpdatesSectionProps {
  updater: UpdaterState;
  /** A call is going on. */
  busy: boolean;
}

function statusLine({ status, auto, found }: UpdaterState, busy: boolean): string {
  const withVersion = (text: string) => text.replace('{version}', found);
  switch (status) {
    case 'idle':
      return '';
    case 'checking':
      return Texts.updateChecking;
    case 'current':
      return Texts.updateCurrent;
    case 'available':
      return withVersion(auto && busy ? Texts.updateWaiting : Texts.updateAvailable);
    case 'installing':
      return withVersion(Texts.updateInstalling);
    case 'failed':
      return Texts.updateFailed;
  }
}

/** The settings view's updates section: the running version, the automatic switch, the status and one button. */
export function UpdatesSection({ updater, busy }: UpdatesSectionProps) {
  const status = statusLine(updater, busy);
  const offerInstall = updater.status === 'available' && !updater.auto;
  return (
    <>
      <h1>{Texts.updates}</h1>
      <dl>
        <dt>{Texts.version}</dt>
        <dd>{updater.version}</dd>
      </dl>
      <label class="check">
        <input
          type="checkbox"
          checked={updater.auto}
          onChange={(event) => updater.setAuto(event.currentTarget.checked)}
        />
        {Texts.autoUpdate}
      </label>
      {status && <p class="status">{status}</p>}
      {offerInstall ? (
        <button class="primary" disabled={busy} onClick={updater.installNow}>
          {Texts.installUpdate}
        </button>
      ) : (
        <button
          disabled={updater.status === 'checking' || updater.status === 'installing'}
          onClick={updater.checkNow}
        >
          {Texts.checkForUpdate}
        </button>
      )}
    </>
  );
}
