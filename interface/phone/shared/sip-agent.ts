/**
 * The phone's view of the SIP user-agent library: exactly the operations and reports the engine relies on. The one
 * implementation, over JsSIP, is `createSipAgent` (jssip-agent.ts); unit tests script a fake of this interface.
 */

/** One call leg as the library hands it over. Compare legs by identity. */
export interface SipSession {
  /** Unique among the sessions of one agent. */
  readonly id: string;
  /** The far end started it. */
  readonly incoming: boolean;
  /** Far end's display name, or "". */
  readonly remoteName: string;
  /** User part of the far end's URI, or "". */
  readonly remoteUser: string;
  /** First value of a header of the INVITE that started an incoming session. */
  header(name: string): string | undefined;
  /** The received media, once the media handler exists. */
  remoteStream(): MediaStream | undefined;
  /** The peer connection, once the media handler exists (for statistics). */
  peerConnection(): RTCPeerConnection | undefined;
}

/** A final response to a REGISTER. */
export interface SipResponse {
  status: number;
  /** First value of a header, or undefined. */
  header(name: string): string | undefined;
}

/** A provisional response to an outgoing INVITE. */
export interface ProvisionalResponse {
  status: number;
  /** "" when the response carries no body. */
  body: string;
}

/** A NOTIFY handed to a handler; the handler answers it. */
export interface SipNotification {
  body: string;
  /** Answers 200. */
  accept(): Promise<void>;
}

/** One dialog-event subscription; it refreshes itself while active. */
export interface DialogSubscription {
  /** Sends the SUBSCRIBE; settles once it went out, and fails when the address does not parse. */
  subscribe(): Promise<void>;
  /** Ends it (SUBSCRIBE with Expires 0 when active); later NOTIFYs are accepted and dropped. */
  dispose(): Promise<void>;
}

/** Handlers of a transfer: the REFER's rejection and each NOTIFY on the referred session. */
export interface TransferHandlers {
  onReject(): void;
  onNotify(notification: SipNotification): void;
}

/**
 * What the agent reports. The agent calls each from its own event handling; none is called again for a session
 * after `ended`.
 */
export interface SipAgentReports {
  /** The registration became active (not for refreshes). */
  registered(): void;
  /** The registration ended or a REGISTER was rejected (before the rejection handler). Not sent for a registration
   *  that died with the connection: that loss is reported as `connectionLost` only. */
  unregistered(): void;
  /** The WebSocket closed; `error` when the loss was unexpected (the agent then reconnects by itself). */
  connectionLost(error?: Error): void;
  /** A new session, incoming or made by `call` (reported inside `call`, before it returns). */
  newSession(session: SipSession): void;
  /** An incoming session rings (right after `newSession`, unless it was refused). */
  incomingRinging(session: SipSession): void;
  established(session: SipSession): void;
  /**
   * The session ended; `failure` says why in the user's words when the far end's answer could not be used, or when
   * the agent ended the call because its media failed; `refusal` is the final status with which the far end or the
   * PBX refused the INVITE of an outgoing session (absent otherwise, and when this side ended it).
   */
  ended(session: SipSession, failure?: string, refusal?: number): void;
  /** Outcome of a hold or unhold: the resulting held flag (the old one when the far end refused). */
  holdOutcome(session: SipSession, held: boolean): void;
  /** A CANCEL arrived for an incoming session; `reason` is its first Reason header. */
  cancelled(session: SipSession, reason: string | undefined): void;
}

/**
 * Media handler options shared with the library by reference: whatever list is written into
 * `peerConnectionConfiguration.iceServers` is what the next session's peer connection uses.
 */
export interface MediaOptions {
  iceGatheringTimeout: number;
  peerConnectionConfiguration: { iceServers: IceServerList };
}

/** ICE servers as the peer connection takes them. */
export type IceServerList = { urls: string | string[]; username?: string; credential?: string }[];

/** Everything an agent is made with. */
export interface SipAgentOptions {
  /** WebSocket server URL. */
  server: string;
  /** Address of record, e.g. "sip:1001@pbx.test". */
  aor: string;
  authorizationUser: string;
  password: string;
  displayName?: string;
  maxSessions: number;
  reconnectionAttempts: number;
  reconnectionDelaySeconds: number;
  keepAliveSeconds: number;
  /** Kept by reference (see {@link MediaOptions}). */
  mediaOptions: MediaOptions;
  /** The element in which the library plays a session's received media. */
  remoteAudio(session: SipSession): HTMLAudioElement;
  /** Asked before each REGISTER except refreshes; true skips the attempt. */
  registerGuard(): boolean;
  /**
   * A REGISTER failed: a final non-2xx response (a 423 too: the next REGISTER asks for the Min-Expires within bounds),
   * a 2xx that does not bind our Contact (its own status), no answer (408) or a transport failure (503).
   */
  registerRejected(response: SipResponse): void;
  reports: SipAgentReports;
}

/** The media of a new call or answer. */
export interface CallMedia {
  /**
   * The microphone, opened before the session's peer connection exists. The agent owns it from the operation on: it
   * stops its tracks when the session ends, or at once when the operation fails.
   */
  microphone: MediaStream;
}

/** The operations of one account's session manager. */
export interface SipAgent {
  /** Opens the WebSocket; fails after 5 s or when it closes. A failed first connect is not retried. */
  connect(): Promise<void>;
  isConnected(): boolean;
  /** Sends a REGISTER now (through the guard); settles once sent or skipped. Refreshes follow by themselves. */
  register(): Promise<void>;
  /** REGISTER with expiry 0; settles once sent. */
  unregister(): Promise<void>;
  /** Ends sessions (BYE, CANCEL or 480), subscriptions and the WebSocket. */
  disconnect(): Promise<void>;
  /**
   * INVITE to a SIP address with early media. `newSession` is reported before this returns; the promise settles once
   * the INVITE is sent.
   */
  call(target: string, media: CallMedia, onProgress: (response: ProvisionalResponse) => void): Promise<void>;
  /** 200 OK; `established` is reported before this settles. A media failure answers 480 and fails. */
  answer(session: SipSession, media: CallMedia): Promise<void>;
  /** 480 to a ringing incoming session. */
  decline(session: SipSession): void | Promise<void>;
  /** Refuses a new incoming session with 486; it leaves nothing behind. Failures are ignored. */
  refuse(session: SipSession): void;
  /** Drops a new outgoing session the phone did not make; it leaves nothing behind. Failures are ignored. */
  dispose(session: SipSession): void;
  /** CANCEL before an answer, 480 if incoming and unanswered, BYE once established. */
  hangup(session: SipSession): Promise<void>;
  /** re-INVITE; the outcome always arrives as `holdOutcome`. Fails at once while another is pending. */
  hold(session: SipSession): Promise<void>;
  unhold(session: SipSession): Promise<void>;
  /** Local sending only; no effect before the session is established. */
  mute(session: SipSession): void;
  unmute(session: SipSession): void;
  isMuted(session: SipSession): boolean;
  /** INFO application/dtmf-relay "Signal=<key>\r\nDuration=2000"; one of 0-9, A-D, #, * or a comma. */
  sendDtmf(session: SipSession, key: string): Promise<void>;
  /** REFER to a SIP address, or with Replaces to another session; settles once sent. */
  transfer(session: SipSession, target: string | SipSession, handlers: TransferHandlers): Promise<void>;
  /**
   * A SUBSCRIBE to event `dialog` of a SIP address, from the address of record. Not sent until `subscribe`, which
   * fails when the address does not parse.
   */
  dialogSubscription(
    target: string,
    expiresSeconds: number,
    extraHeaders: string[],
    onNotify: (notification: SipNotification) => void,
  ): DialogSubscription;
}

/** Makes the agent of one account; throws when the library refuses the options (a bad URL, for one). */
export type SipAgentFactory = (options: SipAgentOptions) => SipAgent;
