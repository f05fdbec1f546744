import { useEffect, useRef } from 'preact/hooks';
import { type DevicePrefs, listAudioDevices, rematchDevices } from '../../audio';
import { createLogger } from '../../log';

const logger = createLogger('audio');

/**
 * Follows chosen devices that the system lists under a new id (or under a new label) by handing a re-matched record
 * to `choose`: once after mounting, then at every device change, each time with the preferences and callback current
 * when the device list arrives.
 */
export function useDeviceRematch(devices: DevicePrefs, choose: (devices: DevicePrefs) => void): void {
  const current = useRef({ devices, choose });
  current.current = { devices, choose };
  useEffect(() => {
    const media = navigator.mediaDevices;
    if (!media) return undefined;
    const run = () => {
      listAudioDevices().then(
        (list) => {
          const changed = rematchDevices(current.current.devices, list);
          if (changed) current.current.choose(changed);
        },
        (failure: unknown) => logger.debug('devices not listed for re-matching', failure),
      );
    };
    run();
    media.addEventListener('devicechange', run);
    return () => media.removeEventListener('devicechange', run);
  }, []);
}
