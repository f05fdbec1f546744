import {
  Invitation,
  Inviter,
  type LogLevel as LibraryLogLevel,
  type Notification,
  type Referral,
  type Session,
  type SessionDescriptionHandlerFactory,
  SIPExtension,
  Subscriber,
  UserAgent,
  Web,
} from 'sip.js';
import { logger } from './log';
import type {
  CallMedia,
  DialogSubscription,
  ProvisionalResponse,
  SipAgent,
  SipAgentOptions,
  SipNotification,
  SipSession,
} from './sip-agent';

/** A sip.js session seen through {@link SipSession}. */
class Leg implements SipSession {
  constructor(readonly raw: Session) {}

  get id(): string {
    return this.raw.id;
  }

  get incoming(): boolean {
    return this.raw instanceof Invitation;
  }

  get remoteName(): string {
    return this.raw.remoteIdentity.displayName || '';
  }

  get remoteUser(): string {
    return this.raw.remoteIdentity.uri.user || '';
  }

  header(name: string): string | undefined {
    return this.raw instanceof Invitation ? this.raw.request.getHeader(name) : undefined;
  }

  remoteStream(): MediaStream | undefined {
    const handler = this.raw.sessionDescriptionHandler;
    return handler instanceof Web.SessionDescriptionHandler ? handler.remoteMediaStream : undefined;
  }

  peerConnection(): RTCPeerConnection | undefined {
    const handler = this.raw.sessionDescriptionHandler;
    return handler instanceof Web.SessionDescriptionHandler ? handler.peerConnection : undefined;
  }
}

function notificationOf(notification: Notification): SipNotification {
  return { body: notification.request.body || '', accept: () => notification.accept() };
}

/** The library hands every line to its connector whatever its level; only warnings and errors are kept. */
function libraryLog(level: LibraryLogLevel, category: string, label: string | undefined, content: string): void {
  const where = label ? `${category} ${label}` : category;
  if (level === 'error') logger.error(where, content);
  else if (level === 'warn') logger.warn(where, content);
}

/**
 * The session manager of sip.js behind {@link SipAgent}, with the library's traps closed:
 * - a session refused or disposed when it is reported new is taken out of `managedSessions` at once;
 * - a registration that died with the connection does not report "unregistered" after the loss;
 * - a REFER from the far end is refused (the phone never follows one), instead of the library's 202 and new call;
 * - hold and unhold always end in a hold-outcome report, also when the flag already matches;
 * - every peer connection gets the phone's ICE list, never the library's public STUN default;
 * - the library's own logging and registration retries are off.
 */
export function createSipAgent(options: SipAgentOptions): SipAgent {
  const { reports } = options;
  const legs = new Map<Session, Leg>();
  /** Sessions refused or disposed on arrival: the phone hears nothing more of them. */
  const dropped = new WeakSet<Session>();
  /** Sessions with a hold or unhold whose outcome has not been reported. */
  const holdPending = new Set<Session>();
  /** The last outgoing session the library made. */
  let lastCreated: Inviter | undefined;

  const legFor = (raw: Session): Leg => {
    let leg = legs.get(raw);
    if (!leg) {
      leg = new Leg(raw);
      legs.set(raw, leg);
    }
    return leg;
  };
  const live = (raw: Session): boolean => !dropped.has(raw);
  const rawOf = (session: SipSession): Session => (session as Leg).raw;

  const defaultFactory = Web.defaultSessionDescriptionHandlerFactory();
  // The library merges these options over a configuration whose ICE list is a public STUN server; an absent list
  // would let that default through.
  const sessionDescriptionHandlerFactory: SessionDescriptionHandlerFactory = (session, factoryOptions) => {
    const media = factoryOptions as Partial<SipAgentOptions['mediaOptions']> | undefined;
    return defaultFactory(session, {
      ...media,
      peerConnectionConfiguration: {
        ...media?.peerConnectionConfiguration,
        iceServers: media?.peerConnectionConfiguration?.iceServers ?? [],
      },
    });
  };

  const manager = new Web.SessionManager(options.server, {
    aor: options.aor,
    maxSimultaneousSessions: options.maxSessions,
    reconnectionAttempts: options.reconnectionAttempts,
    reconnectionDelay: options.reconnectionDelaySeconds,
    registrationRetry: false,
    registerGuard: async () => options.registerGuard(),
    registererRegisterOptions: {
      requestDelegate: {
        onReject: (response) =>
          options.registerRejected({
            status: response.message.statusCode ?? 0,
            header: (name) => response.message.getHeader(name),
          }),
      },
    },
    media: {
      constraints: { audio: true, video: false },
      remote: (raw) => ({ audio: options.remoteAudio(legFor(raw)) }),
    },
    userAgentOptions: {
      authorizationUsername: options.authorizationUser,
      authorizationPassword: options.password,
      displayName: options.displayName,
      transportOptions: {
        server: options.server,
        keepAliveInterval: options.keepAliveSeconds,
        connectionTimeout: 5,
        traceSip: false,
      },
      sessionDescriptionHandlerFactory,
      sessionDescriptionHandlerFactoryOptions: options.mediaOptions,
      sipExtensionReplaces: SIPExtension.Supported,
      logBuiltinEnabled: false,
      logConfiguration: false,
      logLevel: 'warn',
      logConnector: libraryLog,
    },
    delegate: {
      onServerDisconnect: (error) => reports.connectionLost(error),
      onRegistered: () => reports.registered(),
      // After an unexpected loss the library disposes the old registration over the dead socket, which ends in
      // "unregistered"; the loss itself was already reported, and the phone must stay "connecting".
      onUnregistered: () => {
        if (manager.isConnected()) reports.unregistered();
      },
      onCallCreated: (raw) => {
        // Incoming sessions are reported from onCallReceived, once the library watches their state.
        if (!(raw instanceof Inviter)) return;
        lastCreated = raw;
        reports.newSession(legFor(raw));
      },
      onCallReceived: (raw) => {
        const leg = legFor(raw);
        raw.delegate = {
          ...raw.delegate,
          onRefer: refuseReferral,
          onCancel: (cancel) => {
            if (live(raw)) reports.cancelled(leg, cancel.request.getHeader('reason'));
          },
        };
        reports.newSession(leg);
        if (live(raw)) reports.incomingRinging(leg);
      },
      onCallAnswered: (raw) => {
        if (live(raw)) reports.established(legFor(raw));
      },
      onCallHangup: (raw) => {
        const leg = legs.get(raw);
        legs.delete(raw);
        holdPending.delete(raw);
        if (leg && live(raw)) reports.ended(leg);
      },
      onCallHold: (raw, held) => {
        holdPending.delete(raw);
        if (live(raw)) reports.holdOutcome(legFor(raw), held);
      },
    },
  });

  function refuseReferral(referral: Referral): void {
    try {
      referral.reject({ statusCode: 603 });
    } catch (failure) {
      logger.warn('could not refuse a REFER', failure);
    }
  }

  /** Takes a session out of the library's count of live sessions and out of every report. */
  function drop(raw: Session): void {
    dropped.add(raw);
    legs.delete(raw);
    manager.managedSessions = manager.managedSessions.filter((managed) => managed.session !== raw);
  }

  function managed(raw: Session): boolean {
    return manager.managedSessions.some((entry) => entry.session === raw);
  }

  async function setHold(session: SipSession, held: boolean): Promise<void> {
    const raw = rawOf(session);
    if (holdPending.has(raw)) throw new Error('A hold request is already in progress.');
    // The library resolves without a report when its flag already matches the wish.
    if (managed(raw) && manager.isHeld(raw) === held) {
      queueMicrotask(() => {
        if (live(raw) && legs.has(raw)) reports.holdOutcome(session, held);
      });
      return;
    }
    holdPending.add(raw);
    try {
      await (held ? manager.hold(raw) : manager.unhold(raw));
    } catch (failure) {
      holdPending.delete(raw);
      throw failure;
    }
  }

  return {
    connect: () => manager.connect(),
    isConnected: () => manager.isConnected(),
    register: () => manager.register(),
    unregister: () => manager.unregister(),
    disconnect: () => manager.disconnect(),

    call(target: string, media: CallMedia, onProgress: (response: ProvisionalResponse) => void): Promise<void> {
      lastCreated = undefined;
      const sent = manager.call(
        target,
        { earlyMedia: true, sessionDescriptionHandlerOptions: { constraints: media.constraints } },
        {
          requestDelegate: {
            onProgress: (response) =>
              onProgress({ status: response.message.statusCode ?? 0, body: response.message.body || '' }),
          },
        },
      );
      // The library made the Inviter and set its own REFER handler inside call(); replace that handler now.
      const made = lastCreated as Session | undefined;
      if (made) made.delegate = { ...made.delegate, onRefer: refuseReferral };
      return sent.then(() => undefined);
    },

    answer: (session, media) =>
      manager.answer(rawOf(session), { sessionDescriptionHandlerOptions: { constraints: media.constraints } }),
    decline: (session) => manager.decline(rawOf(session)),

    refuse(session: SipSession): void {
      const raw = rawOf(session);
      drop(raw);
      if (raw instanceof Invitation) {
        raw.reject({ statusCode: 486 }).catch((failure: unknown) => logger.warn('could not refuse a call', failure));
      }
    },

    dispose(session: SipSession): void {
      const raw = rawOf(session);
      drop(raw);
      raw.dispose().catch((failure: unknown) => logger.warn('could not drop a session', failure));
    },

    hangup: (session) => manager.hangup(rawOf(session)),
    hold: (session) => setHold(session, true),
    unhold: (session) => setHold(session, false),
    mute: (session) => manager.mute(rawOf(session)),
    unmute: (session) => manager.unmute(rawOf(session)),
    isMuted: (session) => manager.isMuted(rawOf(session)),
    sendDtmf: (session, key) => manager.sendDTMF(rawOf(session), key),

    transfer(session, target, handlers): Promise<void> {
      const to = typeof target === 'string' ? target : rawOf(target);
      return manager.transfer(rawOf(session), to, {
        requestDelegate: { onReject: () => handlers.onReject() },
        onNotify: (notification) => handlers.onNotify(notificationOf(notification)),
      });
    },

    dialogSubscription(target, expiresSeconds, extraHeaders, onNotify): DialogSubscription {
      const uri = UserAgent.makeURI(target);
      if (!uri) throw new Error(`Failed to create a valid URI from "${target}"`);
      const subscriber = new Subscriber(manager.userAgent, uri, 'dialog', { expires: expiresSeconds, extraHeaders });
      let disposed = false;
      subscriber.delegate = {
        onNotify: (notification) => {
          if (disposed) notification.accept().catch(() => undefined);
          else onNotify(notificationOf(notification));
        },
      };
      return {
        subscribe: () => subscriber.subscribe(),
        dispose: () => {
          disposed = true;
          return subscriber.dispose();
        },
      };
    },
  };
}
