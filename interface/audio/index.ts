export { type AudioDevice, rematchDevices, sameDeviceLabel } from './device-match';
export { type AudioDeviceLists, listAudioDevices, readLabelledDevices, splitAudioDevices } from './device-list';
export {
  defaultDevicePrefs,
  deviceKinds,
  type DevicePrefs,
  devicePrefsKey,
  type DeviceRole,
  deviceRoles,
  loadDevicePrefs,
  saveDevicePrefs,
} from './device-prefs';
export { RingbackTone, RingerTone } from './tone-players';
export { ToneOutput } from './tone-output';
export * from './tones';
