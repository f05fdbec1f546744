import { describe, expect, it } from 'vitest';
import { parseDialogInfo, presenceRank, ringingHere, strongestPresence } from './dialog-info';
import type { PresenceState } from '../shared/phone-state';

const doc = (...dialogs: string[]) =>
  `<?xml version="1.0"?>\n<dialog-info xmlns="urn:ietf:params:xml:ns:dialog-info" version="3" state="full" ` +
  `entity="sip:1002@pbx.test">${dialogs.join('')}</dialog-info>`;
const dialog = (state: string, attributes = '') =>
  `<dialog id="a1" call-id="c1" direction="recipient"><state${attributes}>${state}</state></dialog>`;

describe('parseDialogInfo', () => {
  it.each<[string, string | undefined, PresenceState]>([
    ['an empty body (the first NOTIFY)', '', 'unknown'],
    ['no body at all', undefined, 'unknown'],
    ['text that is no dialog-info', 'hello', 'unknown'],
    ['a dialog-info root without dialogs', doc(), 'idle'],
    ['a self-closing dialog-info root', '<Dialog-Info xmlns="urn:x" version="0"/>', 'idle'],
    ['one confirmed dialog', doc(dialog('confirmed')), 'busy'],
    ['Confirmed with a capital', doc(dialog('Confirmed')), 'busy'],
    ['tags and word in upper case', doc('<dialog><STATE>CONFIRMED</STATE></dialog>'), 'busy'],
    ['Trying as the server writes it', doc(dialog('Trying')), 'ringing'],
    ['early', doc(dialog('early')), 'ringing'],
    ['proceeding', doc(dialog('proceeding')), 'ringing'],
    ['only terminated dialogs', doc(dialog('terminated'), dialog('terminated')), 'idle'],
    ['one terminated and one early dialog', doc(dialog('terminated'), dialog('early')), 'ringing'],
    ['one early and one confirmed dialog', doc(dialog('early'), dialog('confirmed')), 'busy'],
    ['attributes and blanks around the word', doc(dialog('\n  confirmed \t', ' event="remote-bye"')), 'busy'],
    ['blanks inside the closing tag', doc('<dialog><state>early</state\n></dialog>'), 'ringing'],
    ['a state laid out on lines ending CRLF', doc(dialog('\r\n    confirmed\r\n  ')), 'busy'],
    ['a state word in a non-dialog-info body', '<x><state>terminated</state></x>', 'idle'],
    ['malformed XML around a confirmed state', '<dialog-info><dialog <state>confirmed</state> </dialog', 'busy'],
    ['an unclosed state element', doc('<dialog><state>confirmed'), 'idle'],
    ['a state element with two words', doc(dialog('not confirmed')), 'idle'],
    ['a word with a digit', doc(dialog('confirmed2')), 'idle'],
    ['a tag that only starts like state', doc('<dialog><states>confirmed</states></dialog>'), 'idle'],
    ['a self-closing state', doc('<dialog><state/>confirmed</state></dialog>'), 'idle'],
    ['a state element with no word', doc(dialog('')), 'idle'],
    ['an opening tag that never closes', '<dialog-info><state confirmed', 'idle'],
    ['a state tag inside an unfinished one', '<state a="1" <state>confirmed</state>', 'busy'],
    ['a quoted > in the attributes', '<state a=">">confirmed</state>', 'unknown'],
  ])('%s', (_name, body, expected) => {
    expect(parseDialogInfo(body)).toBe(expected);
  });

  it('does not take a non-ASCII letter that lower-cases to a to z as part of the word', () => {
    // U+212A KELVIN SIGN lower-cases to "k"; it is no letter a to z.
    expect(parseDialogInfo(doc(dialog('\u212Aonfirmed')))).toBe('idle');
  });

  it('reads bodies built to defeat a backtracking pattern', () => {
    const many = 100_000;
    expect(parseDialogInfo('<state '.repeat(many))).toBe('unknown');
    expect(parseDialogInfo(`<state ${'<state '.repeat(many)}>${' '.repeat(many)}confirmed`)).toBe('unknown');
    expect(parseDialogInfo(`<dialog-info>${'<state>early '.repeat(many)}<state>trying</state>`)).toBe('ringing');
  });
});

describe('presence ranking', () => {
  it('ranks unknown < idle < ringing < busy', () => {
    const order: PresenceState[] = ['unknown', 'idle', 'ringing', 'busy'];
    expect(order.map(presenceRank)).toEqual([0, 1, 2, 3]);
  });

  it.each<[(PresenceState | undefined)[], PresenceState]>([
    [[], 'unknown'],
    [[undefined, undefined], 'unknown'],
    [['busy', 'ringing'], 'busy'],
    [['ringing', 'busy'], 'busy'],
    [[undefined, 'ringing'], 'ringing'],
    [['idle', undefined], 'idle'],
    [['unknown', 'idle'], 'idle'],
  ])('strongest of %j is %s', (states, expected) => {
    expect(strongestPresence(...states)).toBe(expected);
  });
});

describe('ringingHere', () => {
  const placed = (state: string) => `<dialog id="b2" call-id="c2" direction="initiator"><state>${state}</state></dialog>`;
  it.each<[string, string | undefined, boolean]>([
    ['an empty body', '', false],
    ['a call ringing to the number', doc(dialog('early')), true],
    ['Trying as the server writes it', doc(dialog('Trying')), true],
    ['a ringing dialog without a direction', doc('<dialog id="x"><state>early</state></dialog>'), true],
    ['direction in capitals, single quotes', doc("<DIALOG DIRECTION='Recipient'><STATE>Early</STATE></DIALOG>"), true],
    ['a call the number places', doc(placed('early')), false],
    ['a call the number places, being set up', doc(placed('Trying')), false],
    ['blanks around =', doc('<dialog id="b" direction = "initiator"><state>early</state></dialog>'), false],
    ['one placed and one received, both early', doc(placed('early'), dialog('early')), true],
    ['a placed early call after an answered received one', doc(dialog('confirmed'), placed('early')), false],
    ['an answered call to the number', doc(dialog('confirmed')), false],
    ['an empty dialog, then a placed call', doc('<dialog id="e" direction="recipient"/>', placed('early')), false],
    ['a dialog that never closes', doc('<dialog direction="recipient"><state>early</state>'), true],
    ['a start tag that never ends', '<dialog-info><dialog direction="recipient" <state>early', false],
  ])('%s', (_name, body, expected) => {
    expect(ringingHere(body)).toBe(expected);
  });

  it('reads a large hostile body in linear time', () => {
    const body = '<dialog direction="recipient">'.repeat(20_000) + '<dialog><state>early</state>';
    const started = performance.now();
    expect(ringingHere(body)).toBe(true);
    expect(performance.now() - started).toBeLessThan(1000);
  });
});
