import { useEffect, useState } from 'preact/hooks';
import { insideShell, pauseMedia } from '../../bridge';
import { createLogger } from '../../log';
import type { Phone } from '../../phone';
import { usePhoneState } from '../use-phone-state';

const logger = createLogger('incoming');

export interface PlaybackPauserProps {
  phone: Phone;
  /** The pause-media switch. */
  enabled: boolean;
}

/**
 * Pauses other programs' media while a call is dialled or active, and resumes it once after each pause. The wish
 * is taken only once the phone's state has settled: an incoming call passes through `dialing` on its way to
 * `ringing` in one step, and must not pause and resume the user's music for that instant.
 */
export function PlaybackPauser({ phone, enabled }: PlaybackPauserProps) {
  const { call } = usePhoneState(phone);
  const wanted = enabled && (call === 'dialing' || call === 'active');
  const [pausing, setPausing] = useState(false);

  useEffect(() => {
    const settle = setTimeout(() => setPausing(wanted), 0);
    return () => clearTimeout(settle);
  }, [wanted]);

  useEffect(() => {
    if (!pausing || !insideShell) return;
    pauseMedia(true).catch((failure: unknown) => logger.warn('media not paused', failure));
    return () => {
      pauseMedia(false).catch((failure: unknown) => logger.warn('media not resumed', failure));
    };
  }, [pausing]);

  return null;
}
