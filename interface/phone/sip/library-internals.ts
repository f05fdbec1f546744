// The SIP library's (JsSIP's) internals that the adapter reaches into, gathered here: each is there only at the
// pinned version (package.json), so each says why the adapter needs it, and library-internals.test.ts checks every
// one against the library itself; a version bump shows there at once what broke. Everything else the adapter uses is
// the library's public interface.
import type { UA, URI } from 'jssip';
import Dialog from 'jssip/lib/Dialog';
import DigestAuthentication from 'jssip/lib/DigestAuthentication';
import RequestSender from 'jssip/lib/RequestSender';
import type { RTCSession } from 'jssip/lib/RTCSession';
import { OutgoingRequest } from 'jssip/lib/SIPMessage';
import type { IncomingRequest, IncomingResponse } from 'jssip/lib/SIPMessage';
import type { Subscriber } from 'jssip/lib/Subscriber';

// The library's user agent

/** The library's transport, of which the adapter takes over reconnecting. */
export interface LibraryTransport {
  connect(): void;
  disconnect(): void;
  isConnected(): boolean;
  /**
   * Called by the transport after an unexpected loss. Replaced (see `manageConnection`): the library retries after a
   * random back-off of its own, for ever, where the phone wants one attempt at once, then a fixed delay and a limit.
   */
  _reconnect(): void;
}

/** A client transaction as the library makes it, before it is sent. */
export interface LibraryClientTransaction {
  request: OutgoingRequest;
  /** Wrapped by `DigestReuse` to see each challenge to the request before the library answers it. */
  eventHandlers?: { onReceiveResponse?(response: IncomingResponse): void };
}

/** The parts of the library's UA the adapter reads or listens to beyond its typings. */
export interface UaInternals {
  /** Its transport (the typings leave it out): see {@link LibraryTransport}. */
  transport: LibraryTransport;
  /**
   * The account as the library holds it: the adapter's own REGISTER is addressed from it, and `DigestReuse` answers
   * a challenge ahead with its credentials.
   */
  configuration: {
    registrar_server: unknown;
    uri: unknown;
    instance_id: string;
    authorization_user: string;
    password: string | null;
    realm: string | null;
    ha1: string | null;
  };
  /** Our Contact: the adapter's REGISTER binds it, and finds it again among the Contacts of the answer. */
  contact: { uri: { user: string }; toString(): string };
  /** Each transaction as it is made: the only place to see a request before it leaves (for `DigestReuse`). */
  on(event: 'newTransaction', listener: (event: { transaction: LibraryClientTransaction }) => void): void;
}

export const uaInternals = (ua: UA): UaInternals => ua as unknown as UaInternals;

/**
 * The library's subscribe, which takes a parsed address as well as text (its typings name only text): the address
 * is then parsed once per SUBSCRIBE, not once to check it and again to send it.
 */
export type SubscribeParsed = (
  target: URI,
  ...rest: Parameters<UA['subscribe']> extends [string, ...infer R] ? R : never
) => Subscriber;

export const subscribeParsed = (ua: UA): SubscribeParsed => ua.subscribe.bind(ua) as unknown as SubscribeParsed;

// REGISTER, sent by the adapter itself: the library's registrator retries a 423 in a loop and refreshes in a storm
// on an expiry it cannot parse, so the adapter builds and sends its REGISTER from these two modules of the library.

interface OutgoingRequestClass {
  new (
    method: string,
    ruri: unknown,
    ua: UA,
    params: { to_uri: unknown; call_id: string; cseq: number },
    extraHeaders: string[],
  ): unknown;
}

/** The handlers a request sender calls: the typings leave the class out. */
export interface RequestSenderHandlers {
  onRequestTimeout(): void;
  onTransportError(): void;
  onAuthenticated(): void;
  onReceiveResponse(response: IncomingResponse): void;
}

interface RequestSenderClass {
  new (ua: UA, request: unknown, handlers: RequestSenderHandlers): { send(): void };
}

/** A request outside any dialog, as the library builds it (with its Via, From tag and Call-ID rules). */
export const LibraryRequest = OutgoingRequest as unknown as OutgoingRequestClass;

/** Sends a request, answers its digest challenge once, and reports the final answer. */
export const LibraryRequestSender = RequestSender as unknown as RequestSenderClass;

// Digest credentials, made ahead of a challenge by `DigestReuse` with the library's own digest code.

/** A digest challenge as the library parses it. */
export type DigestChallenge = Record<string, unknown>;

export interface DigestAuthenticator {
  authenticate(request: OutgoingRequest, challenge: DigestChallenge): boolean;
  toString(): string;
}

interface DigestAuthenticatorClass {
  new (credentials: {
    username: string;
    password: string | null;
    realm: string | null;
    ha1: string | null;
  }): DigestAuthenticator;
}

export const LibraryDigest = DigestAuthentication as DigestAuthenticatorClass;

// Messages

/** What identifies the dialog of a response (the typings leave it out); `keepFirstAnswer` tells forks apart by it. */
export interface ResponseInternals {
  call_id: string;
  from_tag: string;
  to_tag: string;
  /** The CSeq number: the adapter's REGISTER takes only the answer to its latest attempt. */
  cseq: number;
}

export const responseInternals = (response: IncomingResponse): ResponseInternals =>
  response as unknown as ResponseInternals;

/**
 * An incoming request's own answer (the typings leave it out): the adapter answers the requests it takes out of the
 * library's hands (a far end's REFER, the NOTIFYs of our transfer, a malformed NOTIFY of a subscription).
 */
export const replyTo = (request: IncomingRequest, status: number, reason?: string): void =>
  (request as unknown as { reply(status: number, reason?: string): void }).reply(status, reason);

// Sessions (RTCSession)

/** The library's dialog, as ending a fork needs it. */
export interface LibraryDialog {
  readonly id: { call_id: string; local_tag: string; remote_tag: string };
  /** Set instead of a dialog when the response cannot make one (no Contact). */
  readonly error?: string;
  update(message: IncomingResponse, type: 'UAC'): void;
  sendRequest(method: 'ACK' | 'BYE'): unknown;
  terminate(): void;
}

interface DialogClass {
  new (owner: RTCSession, message: IncomingResponse, type: 'UAC'): LibraryDialog;
}

/** A dialog of its own for a second branch's answer, which `keepFirstAnswer` acknowledges and ends. */
export const newClientDialog = (owner: RTCSession, response: IncomingResponse): LibraryDialog =>
  new (Dialog as unknown as DialogClass)(owner, response, 'UAC');

/** The handlers the library gives the one in-dialog request it sends. */
export interface InDialogHandlers {
  onRequestTimeout(): void;
  /** A 408 or 481 to the request: the library ends the whole call. */
  onDialogError(response?: { status_code: number }): void;
}

/** The parts of the library's session the adapter reaches into. */
export interface SessionInternals {
  /**
   * Every answer to our INVITE passes here before the library picks its dialog. Wrapped by `keepFirstAnswer`: the
   * library would ACK and BYE a second branch's 2xx on the first dialog, hanging up the far end that answered first.
   */
  _receiveInviteResponse(response: IncomingResponse): void;
  /** The dialog the call is on, and the early dialogs by id: `keepFirstAnswer` ends a fork on its own dialog. */
  _dialog?: LibraryDialog;
  _earlyDialogs: Record<string, LibraryDialog>;
  /**
   * The session's state, its clean-up and the UA's list of sessions: `releaseEnded` runs the clean-up the library
   * skips for a call whose answer had no usable SDP (it marks the session terminated first, and it stays listed).
   */
  _status: number;
  _ua: { _sessions: Record<string, RTCSession | undefined> };
  _close(): void;
  /**
   * The hold flag, the media direction set from it, and the re-INVITE: `holdSession` sends a hold or resume with
   * these, as the public `hold` would end the whole call when the far end refuses or does not answer.
   */
  _localHold: boolean;
  _setLocalMediaStatus(): void;
  _sendReinvite(options: { eventHandlers: { succeeded(): void; failed(): void } }): void;
  /** Every in-dialog request goes through here: `holdSession` turns the re-INVITE's time-out and 408 into a refusal. */
  sendRequest(method: string, options: { eventHandlers: InDialogHandlers }): unknown;
  /**
   * Every in-dialog request from the far end: wrapped to refuse a REFER (the library answers 202 and places the call
   * by itself) and to take the NOTIFYs of our own transfers (it answers those after the first final status 481).
   */
  receiveRequest(request: IncomingRequest): void;
  /** The INVITE of an incoming call, whose offer is read before answering: see `offersUsableAudio`. */
  _request?: { body?: string } | null;
}

export const sessionInternals = (raw: RTCSession): SessionInternals => raw as unknown as SessionInternals;

// Subscriptions (Subscriber)

/** The parts of the library's subscriber the dialog subscriptions reach into. */
export interface SubscriberInternals {
  /**
   * The refresh timer, set from each grant: bounded (see `boundRefreshes`), since the library refreshes 5 s before a
   * grant runs out, which for a grant of 5 s or less is at once, again after every answer.
   */
  _scheduleSubscribe(expiresSeconds: number): void;
  /**
   * Every in-dialog request of the subscription: its events skip an empty NOTIFY, and a malformed one would end the
   * subscription for good while the PBX keeps it, so the adapter looks at each first.
   */
  receiveRequest(request: IncomingRequest): void;
}

export const subscriberInternals = (subscriber: Subscriber): SubscriberInternals =>
  subscriber as unknown as SubscriberInternals;

/** The subscriber's termination codes (its `C`) that the dialog subscriptions act on. */
export const subscriberEnded = {
  responseTimeout: 0,
  nonOkResponse: 2,
  finalNotify: 6,
} as const;
