import { useEffect, useState } from 'preact/hooks';
import type { Phone, PhoneState } from '../phone';

/**
 * The phone's current state; the calling view renders again on every change (each change is a new record). The
 * subscription follows the given phone and ends with the view.
 */
export function usePhoneState(phone: Phone): PhoneState {
  const [, setSeen] = useState<PhoneState>(() => phone.getState());
  useEffect(() => {
    // A change between the first render and this subscription would otherwise go unseen.
    setSeen(phone.getState());
    return phone.subscribe(() => setSeen(phone.getState()));
  }, [phone]);
  return phone.getState();
}
