import { useEffect, useState } from 'preact/hooks';
import { type AudioDeviceLists, readLabelledDevices } from '../../audio';
import { createLogger } from '../../log';

const logger = createLogger('audio');

const noDevices: AudioDeviceLists = { inputs: [], outputs: [] };

/**
 * The microphones and outputs to choose from, read when the view mounts and again at every device change. The lists
 * start empty; a refresh that fails leaves them as they were.
 */
export function useAudioDevices(): AudioDeviceLists {
  const [lists, setLists] = useState(noDevices);
  useEffect(() => {
    const media = navigator.mediaDevices;
    if (!media) return undefined;
    let mounted = true;
    const refresh = () => {
      readLabelledDevices().then(
        (fresh) => {
          if (mounted) setLists(fresh);
        },
        (failure: unknown) => logger.warn('audio devices cannot be listed', failure),
      );
    };
    refresh();
    media.addEventListener('devicechange', refresh);
    return () => {
      mounted = false;
      media.removeEventListener('devicechange', refresh);
    };
  }, []);
  return lists;
}
