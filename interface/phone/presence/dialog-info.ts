import type { PresenceState } from '../shared/phone-state';

const ranks: Readonly<Record<PresenceState, number>> = { unknown: 0, idle: 1, ringing: 2, busy: 3 };

/** Order of line states when a colleague's numbers are merged: `unknown` < `idle` < `ringing` < `busy`. */
export function presenceRank(state: PresenceState): number {
  return ranks[state];
}

/** The highest-ranked of the given states; absent values are skipped, and none at all gives `unknown`. */
export function strongestPresence(...states: (PresenceState | undefined)[]): PresenceState {
  let strongest: PresenceState = 'unknown';
  for (const state of states) if (state !== undefined && ranks[state] > ranks[strongest]) strongest = state;
  return strongest;
}

/** The state words of a call that rings or is being set up. */
const ringingWords: ReadonlySet<string> = new Set(['early', 'proceeding', 'trying']);

const isBlank = (c: string | undefined): boolean => c === ' ' || c === '\t' || c === '\r' || c === '\n';
const isLetter = (c: string | undefined): boolean => c !== undefined && c >= 'a' && c <= 'z';

/**
 * The state words of every `<state ...>word</state>` element, lower-cased. A plain text scan, not an XML parse:
 * servers send empty bodies, capitalised words and broken documents, and none of that may throw. Each character is
 * looked at a bounded number of times, so a hostile body costs time linear in its size.
 */
function stateWords(body: string): string[] {
  // ASCII-only lower-casing keeps every index and never turns another character into a letter a to z.
  const text = body.replace(/[A-Z]+/g, (run) => run.toLowerCase());
  const words: string[] = [];
  let from = 0;
  for (;;) {
    const at = text.indexOf('<state', from);
    if (at < 0) break;
    let p = at + '<state'.length;
    if (text[p] !== '>' && !isBlank(text[p])) {
      from = p; // <states>, <state/> and the like
      continue;
    }
    const close = text.indexOf('>', p);
    if (close < 0) break; // no '>' anywhere further on, so no element can follow
    p = close + 1;
    while (isBlank(text[p])) p++;
    const start = p;
    while (isLetter(text[p])) p++;
    const word = text.slice(start, p);
    while (isBlank(text[p])) p++;
    if (word !== '' && text.startsWith('</state', p)) {
      p += '</state'.length;
      while (isBlank(text[p])) p++;
      if (text[p] === '>') {
        words.push(word);
        from = p + 1;
        continue;
      }
    }
    // Any '<state' inside this tag's attributes would end at the same '>' and read the same text after it.
    from = close + 1;
  }
  return words;
}

/**
 * Line state of one number from the body of a dialog-event NOTIFY: `busy` when a dialog is confirmed, else `ringing`
 * when one is early, proceeding or trying, else `idle` for a dialog-info document (all dialogs ended, or none), and
 * `unknown` for anything else, an empty body included. Never throws.
 */
export function parseDialogInfo(body: string | undefined): PresenceState {
  const text = body ?? '';
  const words = stateWords(text);
  if (words.includes('confirmed')) return 'busy';
  if (words.some((word) => ringingWords.has(word))) return 'ringing';
  if (words.length === 0 && !/<dialog-info/i.test(text)) return 'unknown';
  return 'idle';
}

/** Where a dialog element whose start tag ends at `from` ends: after its `</dialog`, or at the body's end. */
function dialogEnd(text: string, from: number): number {
  const close = text.indexOf('</dialog', from);
  return close < 0 ? text.length : close + '</dialog'.length;
}

/**
 * True when the body shows a call ringing *to* the number: a dialog that is early, proceeding or trying and that the
 * number receives (`direction="recipient"`, or no direction given). A call the number is placing is early too, but
 * there is nothing ringing there to pick up. Scanned as text like {@link parseDialogInfo}, each dialog once, so a
 * hostile body costs time linear in its size. Never throws.
 */
export function ringingHere(body: string | undefined): boolean {
  const text = (body ?? '').replace(/[A-Z]+/g, (run) => run.toLowerCase());
  let from = 0;
  for (;;) {
    const at = text.indexOf('<dialog', from);
    if (at < 0) return false;
    const next = text[at + '<dialog'.length];
    if (next !== '>' && next !== '/' && !isBlank(next)) {
      from = at + '<dialog'.length; // <dialog-info> and the like
      continue;
    }
    const tagEnd = text.indexOf('>', at);
    if (tagEnd < 0) return false;
    if (text[tagEnd - 1] === '/') {
      from = tagEnd + 1; // an empty dialog
      continue;
    }
    const end = dialogEnd(text, tagEnd);
    const direction = /\sdirection\s*=\s*["']([^"']*)["']/.exec(text.slice(at, tagEnd))?.[1];
    const received = direction === undefined || direction === 'recipient';
    if (received && stateWords(text.slice(tagEnd + 1, end)).some((word) => ringingWords.has(word))) return true;
    from = end;
  }
}
