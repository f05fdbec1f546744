import type { AudioDevice } from './device-match';

/** Ids of the browser's stand-ins for the default device; the empty id stands for it instead. */
const pseudoDeviceIds: readonly string[] = ['default', 'communications'];

/** The microphone and output lists that the settings offer. */
export interface AudioDeviceLists {
  inputs: AudioDevice[];
  outputs: AudioDevice[];
}

/** The web view's devices in its own order, of every kind, without the `default` and `communications` entries. */
export async function listAudioDevices(): Promise<AudioDevice[]> {
  const devices = await navigator.mediaDevices.enumerateDevices();
  return devices.filter((device) => !pseudoDeviceIds.includes(device.deviceId));
}

/** The microphones and the outputs of one {@link listAudioDevices}, each in list order. */
export async function splitAudioDevices(): Promise<AudioDeviceLists> {
  const devices = await listAudioDevices();
  return {
    inputs: devices.filter((device) => device.kind === 'audioinput'),
    outputs: devices.filter((device) => device.kind === 'audiooutput'),
  };
}

/**
 * The device lists with their labels: when a microphone is listed without one (the page may not use the microphone
 * yet), the microphone is opened once and released at once, which makes the web view reveal the labels, and the
 * lists are read again. Fails when the devices cannot be listed or the microphone is refused.
 */
export async function readLabelledDevices(): Promise<AudioDeviceLists> {
  const lists = await splitAudioDevices();
  if (!lists.inputs.some((device) => device.label === '')) return lists;
  const stream = await navigator.mediaDevices.getUserMedia({ audio: true });
  for (const track of stream.getTracks()) track.stop();
  return splitAudioDevices();
}
