import { type DevicePrefs, deviceKinds, deviceRoles } from './device-prefs';

/** The parts of an enumerated device that choosing and matching use. */
export type AudioDevice = Pick<MediaDeviceInfo, 'deviceId' | 'kind' | 'label'>;

/** The system's numbering of a second device of the same model: "(2- " as in "Headset (2- USB Audio Device)". */
const deviceNumber = /\(\d+- /g;

function normalizedLabel(label: string): string {
  return label.replace(deviceNumber, '(').trim().toLowerCase();
}

/**
 * Whether two device labels name the same device: equal once the system's number after an opening parenthesis
 * ("(2- "), surrounding white space and letter case are set aside.
 */
export function sameDeviceLabel(a: string, b: string): boolean {
  return normalizedLabel(a) === normalizedLabel(b);
}

/**
 * Finds each chosen device again in a fresh device list. A device still listed under its id keeps it and has its
 * label brought up to date; one that came back under another id is followed when exactly one labelled device of its
 * kind has the same label ({@link sameDeviceLabel}). The default device ("") is never matched.
 *
 * @returns a new record when any role changed, else nothing.
 */
export function rematchDevices(prefs: DevicePrefs, devices: readonly AudioDevice[]): DevicePrefs | undefined {
  let changed: DevicePrefs | undefined;
  for (const role of deviceRoles) {
    const id = prefs[role];
    if (id === '') continue;
    const candidates = devices.filter((device) => device.kind === deviceKinds[role] && device.label !== '');
    const saved = prefs.labels[role];
    const exact = candidates.find((device) => device.deviceId === id);
    const byLabel = saved ? candidates.filter((device) => sameDeviceLabel(device.label, saved)) : [];
    const pick = exact ?? (byLabel.length === 1 ? byLabel[0] : undefined);
    if (!pick || (pick.deviceId === id && pick.label === saved)) continue;
    changed ??= { ...prefs, labels: { ...prefs.labels } };
    changed[role] = pick.deviceId;
    changed.labels[role] = pick.label;
  }
  return changed;
}
