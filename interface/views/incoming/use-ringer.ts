import { useEffect, useRef } from 'preact/hooks';
import { RingerTone } from '../../audio';

/** Rings on `ringerId` at `volume` while `ringing`; a new device or volume restarts the ringer at once. */
export function useRinger(ringing: boolean, ringerId: string, volume: number): void {
  const ringer = useRef<RingerTone>();
  useEffect(() => {
    if (!ringing) return;
    ringer.current ??= new RingerTone();
    const tone = ringer.current;
    void tone.start(ringerId, volume);
    return () => tone.stop();
  }, [ringing, ringerId, volume]);
}
