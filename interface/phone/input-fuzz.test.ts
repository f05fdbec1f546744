// Bounded random runs over the two readers of outside text on the SIP path: the dialog-info reader (NOTIFY bodies
// from the PBX) and the number normaliser (typed, pasted and far-end text that ends up in SIP addresses).
// FUZZ_ITERATIONS sets the number of inputs per case (default 3000), FUZZ_SEED replays a run.
import { describe, expect, it } from 'vitest';
import { parseDialogInfo, strongestPresence } from './presence/dialog-info';
import { normalizeNumber, sipUri } from './shared/numbers';
import type { PresenceState } from './shared/phone-state';

const iterations = Number(process.env.FUZZ_ITERATIONS ?? 3000);
const seed = Number(process.env.FUZZ_SEED ?? Math.floor(Math.random() * 2 ** 31));
// Long runs on demand take their time; the default run takes about a second.
const timeout = Math.max(10000, iterations * 2);

/** A small seeded generator (mulberry32), so a failing seed can be replayed. */
function randomSource(start: number) {
  let state = start >>> 0;
  const next = () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 2 ** 32;
  };
  const below = (n: number) => Math.floor(next() * n);
  const pick = <T>(items: readonly T[]): T => items[below(items.length)] as T;
  return { below, pick };
}

const blanks = ['', ' ', '\n', '\t', '\r\n  '];
const states: readonly [string, PresenceState][] = [
  ['trying', 'ringing'],
  ['early', 'ringing'],
  ['proceeding', 'ringing'],
  ['confirmed', 'busy'],
  ['terminated', 'idle'],
];

/** Random letter case, as servers write the words and tags. */
const anyCase = (random: ReturnType<typeof randomSource>, word: string) =>
  [...word].map((c) => (random.below(2) ? c.toUpperCase() : c)).join('');

/** A well-formed dialog-info document with random dialogs, and the line state it stands for. */
function document(random: ReturnType<typeof randomSource>): [string, PresenceState] {
  let expected: PresenceState = 'idle';
  const dialogs: string[] = [];
  for (let i = random.below(5); i > 0; i--) {
    const [word, state] = random.pick(states);
    expected = strongestPresence(expected, state);
    const attributes = random.pick(['', ' event="remote-bye"', ' code="486"', ` x='a/b'`]);
    const tag = anyCase(random, 'state');
    const extra = random.pick([
      '',
      '<local><identity>sip:1002@pbx.test</identity><target uri="sip:1002@127.0.0.1"/></local>',
      '<remote><identity display="Anna &lt;state&gt;">sip:1101@pbx.test</identity></remote>',
      '<duration>12</duration>',
    ]);
    dialogs.push(
      `<dialog id="d${i}" call-id="c${i}@x" direction="${random.pick(['initiator', 'recipient'])}">` +
        `<${tag}${attributes}>${random.pick(blanks)}${anyCase(random, word)}${random.pick(blanks)}` +
        `</${tag}${random.pick(blanks)}>` +
        `${extra}</dialog>`,
    );
  }
  const root = anyCase(random, 'dialog-info');
  const body =
    `${random.pick(['', '<?xml version="1.0"?>\n'])}<${root} xmlns="urn:ietf:params:xml:ns:dialog-info" ` +
    `version="${random.below(100)}" state="${random.pick(['full', 'partial'])}" entity="sip:1002@pbx.test">` +
    `${dialogs.join(random.pick(blanks))}</${root}>`;
  return [body, expected];
}

/** A copy of the text with a few characters changed, dropped, doubled or cut off. */
function mangle(random: ReturnType<typeof randomSource>, text: string): string {
  let result = text;
  for (let i = 1 + random.below(4); i > 0; i--) {
    const at = random.below(result.length + 1);
    const piece = random.pick(['<', '>', '/', '"', '<state>', '</state>', 'confirmed', '\u0000', '\uD800', 'İ', ' ']);
    switch (random.below(4)) {
      case 0:
        result = result.slice(0, at) + piece + result.slice(at);
        break;
      case 1:
        result = result.slice(0, at) + result.slice(at + 1 + random.below(8));
        break;
      case 2:
        result = result.slice(0, at) + result.slice(at, at + random.below(40)) + result.slice(at);
        break;
      default:
        result = result.slice(0, at);
    }
  }
  return result;
}

describe(`random input (seed ${seed}, ${iterations} inputs per case)`, { timeout }, () => {
  it('the dialog-info reader gives the strongest state of every well-formed document', () => {
    const random = randomSource(seed);
    for (let i = 0; i < iterations; i++) {
      const [body, expected] = document(random);
      expect(parseDialogInfo(body), body).toBe(expected);
    }
  });

  it('the dialog-info reader takes mangled bodies without throwing, and the same body always reads the same', () => {
    const random = randomSource(seed + 1);
    for (let i = 0; i < iterations; i++) {
      const body = mangle(random, document(random)[0]);
      const state = parseDialogInfo(body);
      expect(['unknown', 'idle', 'ringing', 'busy'], body).toContain(state);
      expect(parseDialogInfo(body), body).toBe(state);
    }
  });

  it('the number normaliser keeps only dialable characters, and its numbers stay one SIP user part', () => {
    const random = randomSource(seed + 2);
    const pieces = ['+', '0', '5', '9', '*', '#', ' ', '-', '(', ')', ';', '?', '@', '>', '%', ':', 'a', '٣', '\u200b'];
    for (let i = 0; i < iterations; i++) {
      let text = '';
      for (let n = random.below(24); n > 0; n--) text += random.pick(pieces);
      const number = normalizeNumber(text);
      expect(number, JSON.stringify(text)).toMatch(/^\+?[0-9*#]*$/);
      expect(normalizeNumber(number)).toBe(number);
      expect(number.replace(/^\+/, '')).toBe([...text].filter((c) => /[0-9*#]/.test(c)).join(''));
      expect(number.startsWith('+')).toBe(text.trim().startsWith('+'));
      expect(sipUri(number, 'pbx.test')).toMatch(/^sip:\+?[0-9*#]*@pbx\.test$/);
    }
  });
});
