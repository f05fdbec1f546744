// Which buttons a colleague's row offers, from the user's own call and the colleague's line state.
import type { DirectoryEntry, PhoneState, PresenceState } from '../../phone';

/** Exactly one set of buttons per row. */
export type RowButtons =
  | { kind: 'pickup'; disabled: boolean }
  | { kind: 'transfer'; disabled: boolean }
  | { kind: 'call'; disabled: boolean };

type OwnState = Pick<PhoneState, 'registration' | 'call' | 'consult'>;

/** Calling and picking up need a registered phone with no call of its own. */
export function mayCall(state: OwnState): boolean {
  return state.registration === 'registered' && state.call === 'idle';
}

/** Transferring needs an active call with no consult going on. */
export function mayTransfer(state: OwnState): boolean {
  return state.call === 'active' && state.consult === undefined;
}

/**
 * Pickup only for a call that rings to the colleague (`pickable`); a colleague placing a call shows as ringing too,
 * but has nothing to take, so the row offers the call button.
 */
export function rowButtons(state: OwnState, line: PresenceState, pickable: boolean): RowButtons {
  if (line === 'ringing' && pickable && state.call === 'idle') return { kind: 'pickup', disabled: !mayCall(state) };
  if (state.call === 'active') return { kind: 'transfer', disabled: !mayTransfer(state) };
  return { kind: 'call', disabled: !mayCall(state) };
}

/** A colleague's line state: the one kept under the extension, else `unknown`. */
export function lineState(presence: PhoneState['presence'], entry: DirectoryEntry): PresenceState {
  return Object.prototype.hasOwnProperty.call(presence, entry.extension) ? presence[entry.extension] : 'unknown';
}

/**
 * One key per row, built from the extension. A directory that lists an extension twice still gets distinct keys
 * (the later ones numbered), so the list keeps every row and updates each in place.
 */
export function rowKeys(contacts: readonly DirectoryEntry[]): string[] {
  const used = new Set<string>();
  return contacts.map(({ extension }) => {
    let key = extension;
    for (let n = 2; used.has(key); n++) key = `${extension}~${n}`;
    used.add(key);
    return key;
  });
}
