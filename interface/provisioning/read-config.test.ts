import { beforeEach, describe, expect, it, vi } from 'vitest';
import { NotAConfigDocument, readConfigDocument, readDirectory, readTurn } from './read-config';

const sip = { wsUrl: 'wss://pbx.test:8443/ws', extension: '1001', password: 'pw1001' };

const warnings = () => vi.mocked(console.warn).mock.calls.map((call) => call.slice(1).join(' '));

beforeEach(() => {
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
});

describe('readConfigDocument', () => {
  it.each([
    ['a list', [], 'the answer is a list'],
    ['null', null, 'the answer is null'],
    ['a number', 42, 'the answer is a number'],
    ['text', 'ok', 'the answer is text of another form'],
    ['an object without sip', { contacts: [] }, 'it has no sip account'],
    ['sip as text', { sip: 'wss://x' }, 'it has no sip account'],
    ['no address', { sip: { ...sip, wsUrl: 5 } }, 'sip.wsUrl is not an address'],
    ['an empty address', { sip: { ...sip, wsUrl: '' } }, 'sip.wsUrl is not an address'],
    ['no extension', { sip: { ...sip, extension: null } }, 'sip.extension is not a number'],
    ['no password', { sip: { ...sip, password: 1234 } }, 'sip.password is not text'],
  ])('%s is not a configuration document', (_what, answer, reason) => {
    expect(() => readConfigDocument(answer)).toThrow(NotAConfigDocument);
    expect(() => readConfigDocument(answer)).toThrow(`not a configuration document: ${reason}`);
  });

  it('a bare account is a document with no user name and no colleagues; turn and lan stay missing', () => {
    const document = readConfigDocument({ sip: { ...sip, extension: 1001 } });
    expect(document).toEqual({
      sip: { ...sip, extension: '1001' },
      user: { displayName: '', login: '' },
      directory: [],
    });
    expect('turn' in document || 'lan' in document).toBe(false);
  });

  it('keys of the wrong type become empty, with a log line', () => {
    const document = readConfigDocument({ sip, user: 'anna', directory: { a: 1 } });
    expect(document.user).toEqual({ displayName: '', login: '' });
    expect(document.directory).toEqual([]);
    expect(warnings()).toEqual([
      'configuration: user is not an object, left out',
      'configuration: directory is not a list, no colleagues',
    ]);
  });

  it('passes the probe target on as the service gave it', () => {
    expect(readConfigDocument({ sip, lan: { host: '10.0.0.1', port: 5061 } }).lan).toEqual({
      host: '10.0.0.1',
      port: 5061,
    });
  });
});

describe('readDirectory', () => {
  it('reads each colleague on their own: numbers become text, malformed entries are dropped with a log line', () => {
    const directory = readDirectory([
      { name: 'Bjarni', extension: '1002', softphone: '1102' },
      null,
      { name: 'Dóra', extension: 1004, softphone: 1104 },
      'Eiríkur',
      { name: 'Fríða', extension: null },
      { name: 'Gunnar', extension: '' },
      { name: 'Halla', extension: '1007', softphone: { n: 1 } },
      { name: ['Íris'], extension: '1008' },
      { extension: '1009', softphone: null },
      { name: 'Jón', extension: Number.NaN },
      [1, 2],
    ]);
    expect(directory).toEqual([
      { name: 'Bjarni', extension: '1002', softphone: '1102' },
      { name: 'Dóra', extension: '1004', softphone: '1104' },
      { name: '', extension: '1009', softphone: '' },
    ]);
    expect(warnings()).toEqual([
      'configuration: directory entry 1 dropped (null)',
      'configuration: directory entry 3 dropped (text of another form)',
      'configuration: directory entry 4 dropped (a object)',
      'configuration: directory entry 5 dropped (a object)',
      'configuration: directory entry 6 dropped (a object)',
      'configuration: directory entry 7 dropped (a object)',
      'configuration: directory entry 9 dropped (a object)',
      'configuration: directory entry 10 dropped (a list)',
    ]);
  });
});

describe('readTurn', () => {
  const credentials = { username: '1800000000:anna', credential: 'c2VjcmV0', expiresAt: 1_800_000_000 };

  it.each([
    ['one TURN address', 'turn:127.0.0.1:3478?transport=udp', 'turn:127.0.0.1:3478?transport=udp'],
    ['TURN over TLS by name', 'turns:turn.example.is:5349?transport=tcp', 'turns:turn.example.is:5349?transport=tcp'],
    ['an IPv6 STUN address', ['stun:[2001:db8::1]:3478'], ['stun:[2001:db8::1]:3478']],
    ['an IPv6 TURN address', ['turn:[2001:db8::1]:3478?transport=udp'], ['turn:[2001:db8::1]:3478?transport=udp']],
    ['a list, bad ones dropped', ['turn:a.is', 5, 'javascript:alert(1)', 'stun:b.is'], ['turn:a.is', 'stun:b.is']],
    ['a number', 3478, []],
    ['an empty list', [], []],
    ['null', null, []],
    ['a script address', 'javascript:alert(1)', []],
    ['a web address', 'https://turn.example.is', []],
    ['no host', 'turn:', []],
    ['blanks', 'turn: 127.0.0.1', []],
    ['an unknown transport', 'turn:a.is?transport=sctp', []],
    ['STUN with a transport', 'stun:a.is?transport=udp', []],
    ['a nested list', [['turn:a.is']], []],
    ['addresses after other text', ['x turn:a.is', 'see stun:a.is'], []],
  ])('%s', (_what, urls, kept) => {
    expect(readTurn({ urls, ...credentials })).toEqual({ urls: kept, ...credentials });
  });

  it.each([
    ['a user name but no password', { username: '1800000000:anna' }],
    ['a password but no user name', { credential: 'c2VjcmV0' }],
  ])('keeps only STUN addresses with %s', (_, half) => {
    expect(readTurn({ urls: ['turn:a.is', 'stun:a.is'], ...half })?.urls).toEqual(['stun:a.is']);
  });

  it('keeps only STUN addresses when the credentials are not text', () => {
    const turn = readTurn({ urls: ['turn:a.is', 'stun:a.is'], username: 5, credential: null, expiresAt: 'soon' });
    expect(turn).toEqual({ urls: ['stun:a.is'], username: '', credential: '' });
  });

  it('a turn that is no object is left out, as if missing, with a log line that does not repeat what was sent', () => {
    expect(readTurn('turn:secret@a.is')).toBeUndefined();
    expect(readConfigDocument({ sip, turn: null })).not.toHaveProperty('turn');
    expect(readConfigDocument({ sip, turn: { urls: 'javascript:steal("x")' } }).turn?.urls).toEqual([]);
    expect(warnings()).toEqual([
      'configuration: turn is text of another form, left out',
      'configuration: turn is null, left out',
      'configuration: TURN address dropped (text of another form)',
    ]);
  });
});
