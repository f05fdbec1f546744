// The manual account as stored in the web view: server, extension and display name. The password is never stored.
import type { StartOptions } from '../phone';
import { PbxEndpoints } from './endpoints';

/** Storage key of {@link AccountSettings}. */
export const accountSettingsKey = 'softphone.settings';

/** The manual account's stored fields; keys written by other versions are carried along unchanged. */
export interface AccountSettings {
  /** The PBX's SIP WebSocket address (the form's server field). */
  wsUrl: string;
  extension: string;
  /** Empty means none. */
  displayName: string;
  [other: string]: unknown;
}

function defaults(): AccountSettings {
  return { wsUrl: PbxEndpoints.wsUrl, extension: '', displayName: '' };
}

/**
 * The stored manual account over the defaults; text that is not a JSON object reads as the defaults, and so does a
 * field that is not text. An empty stored server reads as the built-in one.
 */
export function loadAccountSettings(): AccountSettings {
  try {
    const parsed: unknown = JSON.parse(localStorage.getItem(accountSettingsKey) ?? '{}');
    if (typeof parsed !== 'object' || parsed === null || Array.isArray(parsed)) return defaults();
    const stored = parsed as Record<string, unknown>;
    const text = (key: string): string | undefined => (typeof stored[key] === 'string' ? stored[key] : undefined);
    return {
      ...stored,
      wsUrl: text('wsUrl') || PbxEndpoints.wsUrl,
      extension: text('extension') ?? '',
      displayName: text('displayName') ?? '',
    };
  } catch {
    return defaults();
  }
}

/** Stores the whole record, replacing what was there. Only these three fields (and unknown extras) are written. */
export function saveAccountSettings(settings: AccountSettings): void {
  localStorage.setItem(accountSettingsKey, JSON.stringify(settings));
}

/** Why a manual account cannot be started, before the phone is asked; undefined when it can. */
export type ManualAccountProblem = 'no-extension' | 'no-password' | 'bad-server';

/** Checks what the connect button would start; a server must be a `wss:` address with a host. */
export function manualAccountProblem(settings: AccountSettings, password: string): ManualAccountProblem | undefined {
  if (settings.extension === '') return 'no-extension';
  if (password === '') return 'no-password';
  return isSecureWebSocket(settings.wsUrl) ? undefined : 'bad-server';
}

function isSecureWebSocket(text: string): boolean {
  try {
    const url = new URL(text);
    return url.protocol === 'wss:' && url.hostname !== '';
  } catch {
    return false;
  }
}

/** The start options of a manual account: its SIP account only (no ICE servers, no contacts). */
export function manualStartOptions(settings: AccountSettings, password: string): StartOptions {
  return {
    wsUrl: settings.wsUrl,
    extension: settings.extension,
    password,
    ...(settings.displayName !== '' && { displayName: settings.displayName }),
  };
}
