/**
 * A dialable number: the digits, `*` and `#` of a text, with one leading `+` when the trimmed text began with one.
 * Every SIP address the phone builds goes through this, so text from the far end or a paste can never add URI
 * parameters or headers to a request.
 */
export function normalizeNumber(text: string): string {
  const trimmed = text.trim();
  const kept = trimmed.replace(/[^0-9*#]/g, '');
  return trimmed.startsWith('+') ? `+${kept}` : kept;
}

/** True when the text is exactly one DTMF key: 0-9, `*` or `#`. */
export function isDtmfKey(text: string): boolean {
  return /^[0-9*#]$/.test(text);
}

/** The SIP address "sip:user@domain"; nothing is escaped or checked here (see {@link normalizeNumber}). */
export function sipUri(user: string, domain: string): string {
  return `sip:${user}@${domain}`;
}

/** The host name of a URL without its port; "" when the text is no URL. */
export function hostOf(url: string): string {
  try {
    return new URL(url).hostname;
  } catch {
    return '';
  }
}

/**
 * The text of a caught failure: an error's message, or the value itself as text. Always text, never a throw: it runs
 * inside catch blocks of operations that must not fail, whatever odd value was thrown (an object without prototype,
 * one whose `toString` or `message` throws).
 */
export function errorText(failure: unknown): string {
  try {
    if (failure instanceof Error) return String(failure.message);
    return String(failure);
  } catch {
    try {
      return Object.prototype.toString.call(failure);
    } catch {
      return 'unknown failure';
    }
  }
}
