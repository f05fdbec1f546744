import type { DirectoryEntry } from './directory-entry';

/**
 * State of the account's SIP registration.
 *
 * ```
 * offline ──start──▶ connecting ──registered──▶ registered
 *    ▲                 │  ▲                         │
 *    │      refused /  │  │ rejected otherwise,     │ unregistered
 *    │   connect fails ▼  │ lost with an error      ▼
 *    └──── stop ───── failed                     offline
 * ```
 */
export type RegistrationState = 'offline' | 'connecting' | 'registered' | 'failed';

/**
 * State of the main call.
 *
 * ```
 * idle ──outgoing──▶ dialing ──answered──▶ active ──ended──▶ idle
 * idle ──incoming──▶ dialing ─▶ ringing ──answered──▶ active
 * ```
 */
export type CallState = 'idle' | 'dialing' | 'ringing' | 'active';

/** A failure that the views show as a fixed text. */
export type ProblemCode = 'transfer-failed' | 'hold-failed' | 'registration-refused';

/** Line state of one number or colleague. */
export type PresenceState = 'idle' | 'ringing' | 'busy' | 'unknown';

/** The consult leg as the views see it. */
export interface ConsultState {
  /** Far end: display name, else the dialled number, else "". */
  peer: string;
  /** The consult leg has been answered. */
  answered: boolean;
}

/** What the phone publishes; replaced whole on every change, never edited in place. */
export interface PhoneState {
  registration: RegistrationState;
  call: CallState;
  /** An answer of the ringing main call is under way (the ringer stops). */
  answering: boolean;
  /** The talking call is muted as the user sees it. */
  muted: boolean;
  /** The far end confirmed the main call's hold. */
  held: boolean;
  /** The local ringback tone is to be played. */
  ringback: boolean;
  /** Colleague's extension → line state; a missing colleague counts as `unknown`. */
  presence: Readonly<Record<string, PresenceState>>;
  /**
   * The extensions of the colleagues to whom a call rings now (one they receive, not one they place), each as true,
   * so that it can be picked up; published and emptied together with `presence`.
   */
  pickable: Readonly<Record<string, true>>;
  /** Main call's far end: display name, else number. */
  peer?: string;
  consult?: ConsultState;
  problem?: ProblemCode;
  /** Message of the last caught failure, shown unchanged. */
  error?: string;
}

/** A change to {@link PhoneState}; a key given as `undefined` removes that value. */
export type PhonePatch = { [K in keyof PhoneState]?: PhoneState[K] | undefined };

/** The first record, and what a reset returns to. */
export const initialPhoneState: PhoneState = Object.freeze({
  registration: 'offline',
  call: 'idle',
  answering: false,
  muted: false,
  held: false,
  ringback: false,
  presence: Object.freeze({}),
  pickable: Object.freeze({}),
});

/** The call-reset patch; leaves `registration`, `presence` and `error` alone. */
export const idleCallState: PhonePatch = Object.freeze({
  call: 'idle',
  answering: false,
  muted: false,
  held: false,
  peer: undefined,
  consult: undefined,
  ringback: false,
  problem: undefined,
});

/** One call, from its first report until it ends. */
export interface CallRecord {
  /** User part of the far end's SIP URI; "" when it has none. */
  number: string;
  /** Far end's display name; absent when empty. */
  name?: string;
  direction: 'in' | 'out';
  /** When the session was reported new, ms since the epoch. */
  startedAt: number;
  /** A CANCEL said the call was completed elsewhere. */
  elsewhere: boolean;
  /** When the session was established; absent if it never was. */
  answeredAt?: number;
  /** Only in the copy handed to the phone's `onCallEnded`. */
  endedAt?: number;
}

/** One ICE server entry for a peer connection. */
export interface IceServerEntry {
  urls: string | string[];
  username?: string;
  credential?: string;
}

/** Yields the ICE servers for the next call or answer (direct media or the TURN relay). */
export type IceServerProvider = () => Promise<IceServerEntry[]>;

/** The values that identify a running account. */
export interface SipAccount {
  /** The PBX's SIP WebSocket; `wss:`, or `ws:` on a loopback host. */
  wsUrl: string;
  /** SIP user of the address of record and digest user. */
  extension: string;
  /** Kept in memory only. */
  password: string;
  displayName?: string;
}

/** What starts the phone. */
export interface StartOptions extends SipAccount {
  /** Called before every call and answer; absent means no ICE servers. */
  iceServers?: IceServerProvider;
  /** Colleagues whose line state is watched; absent means none. */
  contacts?: DirectoryEntry[];
  /** SIP domain; absent or empty means the host of `wsUrl`. */
  domain?: string;
}
