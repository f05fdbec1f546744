import { useEffect, useRef } from 'preact/hooks';
import { RingerTone } from '../../audio';

/**
 * Rings while `alerting`, on the ringer device at the ringer volume. A change of device or volume while ringing
 * restarts the ring at once with the new values; the ringer stops when alerting ends or the view goes away.
 */
export function useRinger(alerting: boolean, ringerId: string, volume: number): void {
  const tone = useRef<RingerTone>();
  useEffect(() => {
    if (!alerting) return undefined;
    const ringer = (tone.current ??= new RingerTone());
    void ringer.start(ringerId, volume);
    return () => ringer.stop();
  }, [alerting, ringerId, volume]);
}
