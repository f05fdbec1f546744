// What the dialer does with each key, paste and state: pure rules, so the component only wires them to events.
import { type CallState, isDtmfKey, normalizeNumber, type PhoneState } from '../../phone';

/** The twelve keypad keys in order, each with the letters printed under it. */
export const keypad: readonly { key: string; letters: string }[] = Object.freeze([
  { key: '1', letters: '' },
  { key: '2', letters: 'ABC' },
  { key: '3', letters: 'DEF' },
  { key: '4', letters: 'GHI' },
  { key: '5', letters: 'JKL' },
  { key: '6', letters: 'MNO' },
  { key: '7', letters: 'PQRS' },
  { key: '8', letters: 'TUV' },
  { key: '9', letters: 'WXYZ' },
  { key: '*', letters: '' },
  { key: '0', letters: '+' },
  { key: '#', letters: '' },
]);

/** The number actually called or transferred to; the typed text itself is never changed. */
export function dialTarget(text: string): string {
  return normalizeNumber(text);
}

/**
 * True when a target can be called or transferred to: it needs at least one digit. A lone "+" or a text of only
 * `*` and `#` would otherwise reach the PBX as an empty or meaningless number.
 */
export function isDialable(target: string): boolean {
  return /[0-9]/.test(target);
}

/** The call key may place a call with the typed text. */
export function canDial(registration: PhoneState['registration'], text: string): boolean {
  return registration === 'registered' && isDialable(dialTarget(text));
}

/** What the call key (and Enter) does now. */
export type CallKeyAction = 'answer' | 'hangup' | 'call' | 'none';

export function callKeyAction(call: CallState, dialable: boolean): CallKeyAction {
  if (call === 'ringing') return 'answer';
  if (call !== 'idle') return 'hangup';
  return dialable ? 'call' : 'none';
}

/** Look of the call key: its class, its title's text key and whether it is disabled. */
export interface CallKeyLook {
  className: 'call' | 'hangup';
  title: 'answer' | 'hangup' | 'call';
  disabled: boolean;
}

export function callKeyLook(call: CallState, dialable: boolean): CallKeyLook {
  if (call === 'ringing') return { className: 'call', title: 'answer', disabled: false };
  if (call !== 'idle') return { className: 'hangup', title: 'hangup', disabled: false };
  return { className: 'call', title: 'call', disabled: !dialable };
}

/** Which set of in-call actions shows: none outside an active call. */
export type CallActionSet = 'consult' | 'transfer' | 'call' | 'none';

export function callActionSet(state: Pick<PhoneState, 'call' | 'consult'>, transferMode: boolean): CallActionSet {
  if (state.call !== 'active') return 'none';
  if (state.consult) return 'consult';
  return transferMode ? 'transfer' : 'call';
}

/** A key press sends DTMF only during an active call, outside transfer mode, and only for a DTMF key. */
export function sendsDtmf(call: CallState, transferMode: boolean, key: string): boolean {
  return call === 'active' && !transferMode && isDtmfKey(key);
}

/** The parts of a keyboard event that the rules look at. */
export interface KeyPress {
  key: string;
  ctrlKey: boolean;
  altKey: boolean;
  metaKey: boolean;
  /** The event's target is a form field (see {@link isFormField}). */
  inFormField: boolean;
}

/** What a key press on the window does; anything but `ignore` cancels the key's normal effect. */
export type WindowKeyAction =
  | { kind: 'callOrHangup' }
  | { kind: 'erase' }
  | { kind: 'type'; char: string }
  | { kind: 'ignore' };

export function windowKeyAction(press: KeyPress): WindowKeyAction {
  if (press.inFormField || press.ctrlKey || press.altKey || press.metaKey) return { kind: 'ignore' };
  if (press.key === 'Enter') return { kind: 'callOrHangup' };
  if (press.key === 'Backspace') return { kind: 'erase' };
  if (isOneCharacter(press.key) && press.key !== ' ') return { kind: 'type', char: press.key };
  return { kind: 'ignore' };
}

/** What a key press in the number input does besides the input's own editing. */
export type InputKeyAction = { kind: 'callOrHangup' } | { kind: 'feedback'; char: string } | { kind: 'ignore' };

export function inputKeyAction(key: string): InputKeyAction {
  if (key === 'Enter') return { kind: 'callOrHangup' };
  if (isOneCharacter(key)) return { kind: 'feedback', char: key };
  return { kind: 'ignore' };
}

/** The text a paste outside a form field appends: the plain text without white space at its ends, or nothing. */
export function pastedAddition(text: string): string | undefined {
  const trimmed = text.trim();
  return trimmed === '' ? undefined : trimmed;
}

/** The text without its last character (a whole character, so an emoji goes at once). */
export function eraseLast(text: string): string {
  return Array.from(text).slice(0, -1).join('');
}

/** True for an input of any type, a multi-line text area or a selection list. */
export function isFormField(target: EventTarget | null): boolean {
  return (
    target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement || target instanceof HTMLSelectElement
  );
}

/** A key value that is exactly one character ("a", "+", " "), not a named key ("Enter", "ArrowLeft"). */
function isOneCharacter(key: string): boolean {
  return Array.from(key).length === 1;
}
