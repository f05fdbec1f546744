import type { Phone } from '../../phone';
import { useRinger } from '../audio-cues';
import { usePhoneState } from '../use-phone-state';
import { useIncomingActions } from './use-incoming-actions';
import { useIncomingWindow } from './use-incoming-window';

export interface IncomingAlertProps {
  phone: Phone;
  /** Ringer output device ("" = system default). */
  ringerId: string;
  /** Ringer volume, 0–100. */
  volume: number;
  /** Show the incoming-call window when the main window is not in front. */
  popup: boolean;
}

/** Rings for an incoming call, raises the incoming-call window and carries out its presses; draws nothing. */
export function IncomingAlert({ phone, ringerId, volume, popup }: IncomingAlertProps) {
  const state = usePhoneState(phone);
  const alerting = state.call === 'ringing' && !state.answering;
  useRinger(alerting, ringerId, volume);
  useIncomingWindow(alerting && popup, state.peer);
  useIncomingActions(phone);
  return null;
}
