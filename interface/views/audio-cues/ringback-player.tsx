import { useEffect, useRef } from 'preact/hooks';
import { RingbackTone } from '../../audio';
import type { Phone } from '../../phone';
import { usePhoneState } from '../use-phone-state';

export interface RingbackPlayerProps {
  phone: Phone;
  /** The speaker of the device preferences. */
  speakerId: string;
}

/**
 * Plays the local ringback tone on the speaker while the phone asks for it; a change of speaker meanwhile restarts
 * the tone on the new device. Draws nothing.
 */
export function RingbackPlayer({ phone, speakerId }: RingbackPlayerProps) {
  const { ringback } = usePhoneState(phone);
  const tone = useRef<RingbackTone>();
  useEffect(() => {
    if (!ringback) return undefined;
    const player = (tone.current ??= new RingbackTone());
    void player.start(speakerId);
    return () => player.stop();
  }, [ringback, speakerId]);
  return null;
}
