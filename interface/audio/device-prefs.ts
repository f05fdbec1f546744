import { logger } from './log';

/** The three device choices of the user. */
export type DeviceRole = 'microphone' | 'speaker' | 'ringer';

/** The device kind that each role is chosen from, in role order. */
export const deviceKinds: Readonly<Record<DeviceRole, MediaDeviceKind>> = Object.freeze({
  microphone: 'audioinput',
  speaker: 'audiooutput',
  ringer: 'audiooutput',
});

/** The roles in the order in which they are matched and shown. */
export const deviceRoles = Object.keys(deviceKinds) as readonly DeviceRole[];

/** The user's audio devices, volumes and incoming-call switches; a device id "" means the system default. */
export interface DevicePrefs {
  /** Microphone device id. */
  microphone: string;
  /** Output for call audio, the ringback tone and the key tones. */
  speaker: string;
  /** Output for the ringer and its preview. */
  ringer: string;
  /** Call volume in percent, 0 to 300. */
  callVolume: number;
  /** Ringer volume, 0 to 100. */
  ringerVolume: number;
  /** Raise the incoming-call window when the main window is not focused. */
  popup: boolean;
  /** Pause other applications' media while a call is going on. */
  pauseMedia: boolean;
  /** Label of the device last chosen or found for each role; a role may be missing. */
  labels: Partial<Record<DeviceRole, string>>;
}

/** The local-storage key of the stored record. */
export const devicePrefsKey = 'softphone.devices';

/** What a user who never chose anything gets. */
export const defaultDevicePrefs: Readonly<DevicePrefs> = Object.freeze({
  microphone: '',
  speaker: '',
  ringer: '',
  callVolume: 100,
  ringerVolume: 55,
  popup: true,
  pauseMedia: true,
  labels: Object.freeze({}),
});

type Field = Exclude<keyof DevicePrefs, 'labels'>;

/** Whether a stored value can stand for a field; anything else reads as that field's default. */
const validField: Record<Field, (value: unknown) => boolean> = {
  microphone: isString,
  speaker: isString,
  ringer: isString,
  callVolume: (value) => inRange(value, 0, 300),
  ringerVolume: (value) => inRange(value, 0, 100),
  popup: isBoolean,
  pauseMedia: isBoolean,
};

function isString(value: unknown): value is string {
  return typeof value === 'string';
}

function isBoolean(value: unknown): value is boolean {
  return typeof value === 'boolean';
}

function inRange(value: unknown, low: number, high: number): boolean {
  return typeof value === 'number' && Number.isFinite(value) && value >= low && value <= high;
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function readStored(): unknown {
  try {
    return JSON.parse(localStorage.getItem(devicePrefsKey) ?? '{}');
  } catch (failure) {
    logger.warn('stored device preferences are unreadable; using the defaults', failure);
    return null;
  }
}

/**
 * The stored preferences merged over the defaults. A stored value of the wrong type (or a volume outside its range)
 * gives that field's default; keys of other names are kept so that the next save stores them again. Text that is not
 * a JSON object gives the defaults and stays in storage until the next save.
 */
export function loadDevicePrefs(): DevicePrefs {
  const stored = readStored();
  if (!isRecord(stored)) return { ...defaultDevicePrefs, labels: {} };
  const prefs: Record<string, unknown> = { ...defaultDevicePrefs, ...stored };
  for (const field of Object.keys(validField) as Field[]) {
    if (!validField[field](prefs[field])) prefs[field] = defaultDevicePrefs[field];
  }
  const labels: Record<string, string> = {};
  if (isRecord(stored.labels)) {
    for (const [role, label] of Object.entries(stored.labels)) if (isString(label)) labels[role] = label;
  }
  prefs.labels = labels;
  return prefs as unknown as DevicePrefs;
}

/** Stores the whole record; a storage that refuses it keeps the old one (the choice then lasts until the page ends). */
export function saveDevicePrefs(prefs: DevicePrefs): void {
  try {
    localStorage.setItem(devicePrefsKey, JSON.stringify(prefs));
  } catch (failure) {
    logger.warn('device preferences cannot be stored', failure);
  }
}
