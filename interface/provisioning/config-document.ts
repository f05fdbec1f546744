import type { DirectoryEntry } from '../phone';

/** The PBX port that only the office network reaches; the arguments of the shell command `can_reach`. */
export interface ProbeTarget {
  host: string;
  /** TCP port, 0–65535. */
  port: number;
}

/** The user's SIP account as the configuration service gives it. */
export interface ConfigSip {
  wsUrl: string;
  /** Extension, also the digest user. */
  extension: string;
  /** Digest password; kept in memory only. */
  password: string;
}

/** The signed-in person. */
export interface ConfigUser {
  /** Name shown to callers; may be empty. */
  displayName: string;
  login: string;
}

/** TURN relay for calls outside the office network. */
export interface ConfigTurn {
  /** STUN or TURN addresses as the browser accepts them; an empty list when the service gave none usable. */
  urls: string | string[];
  username: string;
  /** Kept in memory only. */
  credential: string;
  /** When the credentials stop working, seconds since the Unix epoch; without it they are never renewed. */
  expiresAt?: number;
}

/**
 * The configuration service's document as read by `readConfigDocument`: the account is always there, the user and
 * the directory too (possibly empty), colleagues and TURN addresses of the wrong shape are left out. A missing `turn`
 * or `lan` shows only where it is read.
 */
export interface ConfigDocument {
  sip: ConfigSip;
  user: ConfigUser;
  directory: DirectoryEntry[];
  /** Absent when the service gave none (or no object). */
  turn?: ConfigTurn;
  lan: ProbeTarget;
}
