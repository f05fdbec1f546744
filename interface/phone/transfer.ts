/**
 * Status code of the SIP status line that a transfer NOTIFY carries (a message/sipfrag body such as
 * "SIP/2.0 200 OK"); undefined when the body does not begin with one.
 */
export function sipfragStatus(body: string | undefined): number | undefined {
  const match = /^\s*SIP\/2\.0\s+(\d{3})(?![A-Za-z0-9_])/.exec(body ?? '');
  return match ? Number(match[1]) : undefined;
}
