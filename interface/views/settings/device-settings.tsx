import type { JSX } from 'preact';
import { type AudioDevice, type DevicePrefs, type DeviceRole, previewRinger } from '../../audio';
import { Texts } from '../texts';
import { useAudioDevices } from './use-audio-devices';

export interface DeviceSettingsProps {
  /** The current device preferences. */
  devices: DevicePrefs;
  /** Takes a whole new record; it is stored at once and reaches the phone and the tones. */
  chooseDevices: (devices: DevicePrefs) => void;
}

/** How many characters of an absent device's id stand for it when no label was saved. */
const shownIdLength = 12;

/**
 * The audio device part of the settings: microphone, speaker and ringer, the two volumes and the two incoming-call
 * switches. Every change is handed on at once; there is nothing to apply or cancel.
 */
export function DeviceSettings({ devices, chooseDevices }: DeviceSettingsProps) {
  const { inputs, outputs } = useAudioDevices();
  const choose = (patch: Partial<DevicePrefs>) => chooseDevices({ ...devices, ...patch });
  const choice = (role: DeviceRole, list: AudioDevice[]) => (
    <DeviceChoice role={role} list={list} devices={devices} chooseDevices={chooseDevices} />
  );
  const preview = (event: JSX.TargetedEvent<HTMLInputElement>) =>
    void previewRinger(devices.ringer, event.currentTarget.valueAsNumber);

  return (
    <>
      {choice('microphone', inputs)}
      {choice('speaker', outputs)}
      <label>
        {`${Texts.callVolume}: ${devices.callVolume} %`}
        <input
          type="range"
          min={0}
          max={300}
          step={10}
          value={devices.callVolume}
          onInput={(event) => choose({ callVolume: event.currentTarget.valueAsNumber })}
        />
      </label>
      {choice('ringer', outputs)}
      <label>
        {Texts.ringerVolume}
        <input
          type="range"
          min={0}
          max={100}
          step={5}
          value={devices.ringerVolume}
          onInput={(event) => choose({ ringerVolume: event.currentTarget.valueAsNumber })}
          onPointerUp={preview}
          onKeyUp={preview}
        />
      </label>
      <label class="check">
        <input
          type="checkbox"
          checked={devices.popup}
          onChange={(event) => choose({ popup: event.currentTarget.checked })}
        />
        {Texts.popup}
      </label>
      <label class="check">
        <input
          type="checkbox"
          checked={devices.pauseMedia}
          onChange={(event) => choose({ pauseMedia: event.currentTarget.checked })}
        />
        {Texts.pauseMedia}
      </label>
    </>
  );
}

interface DeviceChoiceProps extends DeviceSettingsProps {
  role: DeviceRole;
  list: AudioDevice[];
}

/** One role's device list: the system default, the listed devices, and a chosen device that is not connected. */
function DeviceChoice({ role, list, devices, chooseDevices }: DeviceChoiceProps) {
  const id = devices[role];
  const absent = id !== '' && !list.some((device) => device.deviceId === id);
  const select = (chosen: string) => {
    const label = list.find((device) => device.deviceId === chosen)?.label ?? '';
    chooseDevices({ ...devices, [role]: chosen, labels: { ...devices.labels, [role]: label } });
  };
  return (
    <label>
      {Texts[role]}
      <select value={id} onChange={(event) => select(event.currentTarget.value)}>
        <option value="">{Texts.systemDefault}</option>
        {list.map((device) => (
          <option key={device.deviceId} value={device.deviceId}>
            {device.label || device.deviceId}
          </option>
        ))}
        {absent && <option value={id}>{absentDeviceText(id, devices.labels[role])}</option>}
      </select>
    </label>
  );
}

function absentDeviceText(id: string, label: string | undefined): string {
  return `${label || `${id.slice(0, shownIdLength)}…`} (${Texts.notConnected})`;
}
