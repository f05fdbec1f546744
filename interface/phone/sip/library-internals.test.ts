// The SIP library's shape where the adapter reaches past its public interface (library-internals.ts). Each failure
// here names an internal the pinned version had and this one lacks or changed: mend the adapter's use of it before
// taking the new version.
import { UA, URI, WebSocketInterface } from 'jssip';
// @ts-expect-error The library's message parser has no typings; the test reads its results as the typed messages.
import { parseMessage } from 'jssip/lib/Parser';
import RTCSessionModule, { type RTCSession as Session } from 'jssip/lib/RTCSession';
import type { IncomingRequest, IncomingResponse } from 'jssip/lib/SIPMessage';
import SubscriberModule, { type Subscriber as SubscriberType } from 'jssip/lib/Subscriber';
import Transport from 'jssip/lib/Transport';
import { describe, expect, it } from 'vitest';
import {
  LibraryDigest,
  LibraryRequest,
  LibraryRequestSender,
  newClientDialog,
  replyTo,
  responseInternals,
  sessionInternals,
  subscribeParsed,
  subscriberEnded,
  subscriberInternals,
  uaInternals,
} from './library-internals';

// The library's modules export their class as the module itself; its typings name them as named exports.
const RTCSession = RTCSessionModule as unknown as new (ua: UA) => Session;
const Subscriber = SubscriberModule as unknown as typeof SubscriberType;

const account = { uri: 'sip:1001@pbx.test', authorization_user: '1001', password: 'secret', register: false };
const userAgent = () => new UA({ sockets: [new WebSocketInterface('wss://pbx.test/ws')], ...account });

const response = (headers: string[]): IncomingResponse => {
  const text = [
    'SIP/2.0 200 OK',
    'Via: SIP/2.0/WSS abc.invalid;branch=z9hG4bK1',
    'From: <sip:1001@pbx.test>;tag=ours',
    'To: <sip:1002@pbx.test>;tag=theirs',
    'Call-ID: call-1',
    'CSeq: 7 INVITE',
    ...headers,
    'Content-Length: 0',
    '',
    '',
  ].join('\r\n');
  return parseMessage(text, userAgent()) as IncomingResponse;
};

/** The members of `holder` that are not of the kind the adapter relies on. */
function missing(holder: object, members: Record<string, 'function' | 'field'>): string[] {
  return Object.entries(members)
    .filter(([name, kind]) => {
      const value: unknown = (holder as Record<string, unknown>)[name];
      return kind === 'function' ? typeof value !== 'function' : !(name in holder);
    })
    .map(([name, kind]) => `${name} (${kind})`);
}

describe('the SIP library still has the internals the adapter uses', () => {
  it('on a session: the INVITE answers, dialogs, clean-up, hold, in-dialog requests and the incoming INVITE', () => {
    const ua = userAgent();
    const session = new RTCSession(ua);
    const internals = sessionInternals(session);
    expect(
      missing(internals, {
        _receiveInviteResponse: 'function',
        _dialog: 'field',
        _earlyDialogs: 'field',
        _status: 'field',
        _ua: 'field',
        _close: 'function',
        _localHold: 'field',
        _setLocalMediaStatus: 'function',
        _sendReinvite: 'function',
        sendRequest: 'function',
        receiveRequest: 'function',
        _request: 'field',
      }),
    ).toEqual([]);
    expect(internals._earlyDialogs).toEqual({});
    expect(internals._ua).toBe(ua);
    expect(internals._localHold).toBe(false);
    // A session the UA lists is found by its id (how `releaseEnded` tells one the library kept).
    expect(missing(internals._ua, { _sessions: 'field' })).toEqual([]);
  });

  it('on the UA: its transport, which it reconnects through, the account, our Contact and its transactions', () => {
    const ua = userAgent();
    const internals = uaInternals(ua);
    expect(internals.transport).toBeInstanceOf(Transport);
    expect(missing(internals.transport, { _reconnect: 'function', connect: 'function' })).toEqual([]);
    expect(missing(internals.transport, { disconnect: 'function', isConnected: 'function' })).toEqual([]);
    expect(internals.configuration).toMatchObject({
      authorization_user: '1001',
      password: 'secret',
      realm: null,
      ha1: null,
      instance_id: expect.stringMatching(/^[0-9a-f-]{36}$/),
    });
    expect(String(internals.configuration.registrar_server)).toBe('sip:pbx.test');
    expect(String(internals.configuration.uri)).toBe('sip:1001@pbx.test');
    expect(internals.contact.uri.user).toMatch(/\w+/);
    expect(internals.contact.toString()).toContain(`sip:${internals.contact.uri.user}@`);
    const made: unknown[] = [];
    internals.on('newTransaction', ({ transaction }) => made.push(transaction));
    const transaction = { type: 'nict', id: 'z9hG4bK1' };
    (ua as unknown as { newTransaction(made: object): void }).newTransaction(transaction);
    expect(made).toEqual([transaction]);
  });

  it('a subscribe that takes a parsed address, and a subscriber with its refresh timer, requests and end codes', () => {
    const ua = userAgent();
    const address = URI.parse('sip:1002@pbx.test');
    expect(address).toBeInstanceOf(URI);
    const subscriber = subscribeParsed(ua)(address as URI, 'dialog', 'application/dialog-info+xml', { expires: 60 });
    expect(subscriber).toBeInstanceOf(Subscriber);
    const internals = subscriberInternals(subscriber);
    expect(missing(internals, { _scheduleSubscribe: 'function', receiveRequest: 'function' })).toEqual([]);
    expect({
      responseTimeout: Subscriber.C.SUBSCRIBE_RESPONSE_TIMEOUT,
      nonOkResponse: Subscriber.C.SUBSCRIBE_NON_OK_RESPONSE,
      finalNotify: Subscriber.C.FINAL_NOTIFY_RECEIVED,
    }).toEqual(subscriberEnded);
  });

  it('a response that names its dialog and CSeq, and a request that answers itself', () => {
    const parsed = response([]);
    expect(responseInternals(parsed)).toMatchObject({ call_id: 'call-1', from_tag: 'ours', to_tag: 'theirs', cseq: 7 });
    const sent: string[] = [];
    const ua = userAgent();
    const request = parseMessage(
      [
        'REFER sip:1001@abc.invalid;transport=ws SIP/2.0',
        'Via: SIP/2.0/WSS pbx.test;branch=z9hG4bK2',
        'From: <sip:1002@pbx.test>;tag=theirs',
        'To: <sip:1001@pbx.test>;tag=ours',
        'Call-ID: call-1',
        'CSeq: 3 REFER',
        'Content-Length: 0',
        '',
        '',
      ].join('\r\n'),
      ua,
    ) as IncomingRequest;
    (request as unknown as { server_transaction: unknown }).server_transaction = {
      receiveResponse: (_status: number, text: string) => sent.push(text),
    };
    replyTo(request, 603);
    expect(sent).toEqual([expect.stringMatching(/^SIP\/2\.0 603 Decline\r\n/)]);
  });

  it('a client dialog made from a 2xx with a Contact, or an error without one', () => {
    const session = new RTCSession(userAgent());
    const dialog = newClientDialog(session, response(['Contact: <sip:1002@far.invalid;transport=ws>']));
    expect(dialog.error).toBeUndefined();
    expect(dialog.id).toMatchObject({ call_id: 'call-1', local_tag: 'ours', remote_tag: 'theirs' });
    expect(missing(dialog, { update: 'function', sendRequest: 'function', terminate: 'function' })).toEqual([]);
    expect(newClientDialog(session, response([])).error).toMatch(/Contact/);
  });

  it('a request built outside a dialog, a sender for it, and digest credentials made for it', () => {
    const ua = userAgent();
    const { configuration } = uaInternals(ua);
    const request = new LibraryRequest(
      'REGISTER',
      configuration.registrar_server,
      ua,
      { to_uri: configuration.uri, call_id: 'call-2', cseq: 1 },
      ['Expires: 600'],
    );
    expect(String(request)).toMatch(/^REGISTER sip:pbx\.test SIP\/2\.0\r\n[^]*\r\nCSeq: 1 REGISTER\r\n/);
    const sender = new LibraryRequestSender(ua, request, {
      onRequestTimeout: () => undefined,
      onTransportError: () => undefined,
      onAuthenticated: () => undefined,
      onReceiveResponse: () => undefined,
    });
    expect(typeof sender.send).toBe('function');
    const digest = new LibraryDigest({ username: '1001', password: 'secret', realm: null, ha1: null });
    const challenge = { realm: 'pbx.test', nonce: 'abc', algorithm: 'MD5', qop: 'auth' };
    expect(digest.authenticate(request as never, challenge)).toBe(true);
    expect(digest.toString()).toMatch(/^Digest .*username="1001".*nonce="abc".*nc=00000001/);
  });
});
