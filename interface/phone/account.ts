import { serverNotAUrl, serverNotSecure } from './shared/messages';
import type { SipAccount } from './shared/phone-state';

/** The same account: a start with it keeps the calls and the registration. */
export function sameAccount(a: SipAccount, b: SipAccount): boolean {
  return (
    a.wsUrl === b.wsUrl && a.extension === b.extension && a.password === b.password && a.displayName === b.displayName
  );
}

function isLoopback(host: string): boolean {
  return host === 'localhost' || host === '[::1]' || /^127\.\d{1,3}\.\d{1,3}\.\d{1,3}$/.test(host);
}

/** Refuses a server address that would carry the SIP password without TLS, except on this machine. */
export function checkServer(wsUrl: string): void {
  let url: URL;
  try {
    url = new URL(wsUrl);
  } catch {
    throw new Error(serverNotAUrl(wsUrl));
  }
  if (url.protocol === 'wss:' || (url.protocol === 'ws:' && isLoopback(url.hostname))) return;
  throw new Error(serverNotSecure(wsUrl));
}
