import { UA } from 'jssip';
import { JsSipRegistration } from './jssip-registration';
import { logger } from '../shared/log';
import { connectionClosed, serverDidNotOpen } from '../shared/messages';
import type { SipAgentOptions } from '../shared/sip-agent';
import { uaInternals } from './library-internals';
import { handshakeTimeoutMs, type SipWebSocket } from './sip-socket';
/** The library closes the WebSocket at most this long after `stop` (it waits 2 s for open transactions). */
const closeTimeoutMs = 3000;

interface DisconnectEvent {
  error: boolean;
  code?: number;
}

/** The connection and registration of one user agent, as the agent's operations and reports need them. */
export interface Connection {
  /**
   * Opens the WebSocket; fails when it closes or its handshake is not done within 5 s (the socket gives every attempt
   * that bound), and a failed first connect is not retried.
   */
  connect(): Promise<void>;
  isConnected(): boolean;
  /** REGISTER through the guard, now and after every reconnection. */
  register(): Promise<void>;
  unregister(): Promise<void>;
  /** Stops reconnecting, runs `beforeClose`, then ends the sessions and closes the WebSocket. */
  disconnect(beforeClose: () => void): Promise<void>;
}

/**
 * Connection and registration of a JsSIP user agent, with the phone's rules: REGISTER goes out only when asked and a
 * failed one is never retried here (the phone's back-off does), see {@link JsSipRegistration}; after an unexpected loss the first reconnection
 * is at once, then every `reconnectionDelaySeconds`, at most `reconnectionAttempts` times, and again on the page's
 * `online` event; a registration that dies with the connection is reported as the loss, never as "unregistered"; a
 * rejected REGISTER reports "unregistered" first (when it was not already), then the rejection.
 */
export function manageConnection(
  ua: UA,
  socket: SipWebSocket,
  options: SipAgentOptions,
  registerExpiresSeconds: number,
): Connection {
  const { reports } = options;
  const { transport } = uaInternals(ua);
  const registerer = new JsSipRegistration(ua, registerExpiresSeconds, {
    bound: () => {
      if (registration === 'registered') return;
      registration = 'registered';
      reports.registered();
    },
    failed: (response) => {
      // A REGISTER that dies with the connection: the loss is reported, and the reconnection registers again.
      if (!ua.isConnected()) return;
      logger.warn('REGISTER failed', response.status);
      if (registration !== 'unregistered') {
        registration = 'unregistered';
        reports.unregistered();
      }
      options.registerRejected(response);
    },
  });
  let registration: 'initial' | 'registered' | 'unregistered' = 'initial';
  /** The phone asked to be registered: reconnections register again. */
  let wantRegistered = false;
  let connected = false;
  let closing = false;
  let reconnectAttempts = 0;
  let reconnectTimer: ReturnType<typeof setTimeout> | undefined;
  let keepAliveTimer: ReturnType<typeof setInterval> | undefined;
  let watchingOnline = false;
  /** Set once a connect succeeded: only then is a loss followed by reconnection. */
  let wantConnection = false;

  const closeError = () => {
    const close = socket.lastClose;
    if (close?.timedOut) return new Error(serverDidNotOpen(options.server, handshakeTimeoutMs / 1000));
    return new Error(connectionClosed(options.server, close?.code ?? 1006));
  };

  // Reconnection

  transport._reconnect = () => {
    if (closing || !wantConnection) return;
    reconnectAttempts += 1;
    if (reconnectAttempts > options.reconnectionAttempts) {
      logger.warn(`no connection to ${options.server} after ${options.reconnectionAttempts} attempts`);
      return;
    }
    const delay = reconnectAttempts === 1 ? 0 : options.reconnectionDelaySeconds * 1000;
    clearTimeout(reconnectTimer);
    reconnectTimer = setTimeout(() => {
      reconnectTimer = undefined;
      if (!closing && !transport.isConnected()) transport.connect();
    }, delay);
  };
  const onOnline = () => {
    if (closing || !wantConnection || transport.isConnected()) return;
    clearTimeout(reconnectTimer);
    reconnectTimer = undefined;
    reconnectAttempts = 0;
    transport.connect();
  };

  ua.on('connected', () => {
    const reconnected = wantConnection;
    connected = true;
    wantConnection = true;
    reconnectAttempts = 0;
    clearInterval(keepAliveTimer);
    keepAliveTimer = setInterval(() => socket.send('\r\n\r\n'), options.keepAliveSeconds * 1000);
    if (reconnected && wantRegistered) registerThroughGuard();
  });

  ua.on('disconnected', (event: DisconnectEvent) => {
    clearInterval(keepAliveTimer);
    keepAliveTimer = undefined;
    registerer.connectionClosed();
    if (!connected) return;
    connected = false;
    // The registrar forgets a registration with its connection; it is not reported as "unregistered".
    registration = 'unregistered';
    if (event.error) logger.warn('connection lost', closeError().message);
    reports.connectionLost(event.error ? closeError() : undefined);
  });

  // Registration

  const registerThroughGuard = () => {
    if (options.registerGuard()) return;
    // A REGISTER that waits for its turn asks the guard again when the turn comes.
    registerer.register(() => !options.registerGuard());
  };

  return {
    connect(): Promise<void> {
      if (transport.isConnected()) return Promise.resolve();
      closing = false;
      if (!watchingOnline && typeof window !== 'undefined') {
        window.addEventListener('online', onOnline);
        watchingOnline = true;
      }
      return new Promise((resolve, reject) => {
        const done = (failure?: Error) => {
          ua.off('connected', opened);
          ua.off('disconnected', closed);
          if (!failure) return resolve();
          // A failed connect is not retried: stop the attempt and any reconnection.
          if (!wantConnection) transport.disconnect();
          reject(failure);
        };
        const opened = () => done();
        const closed = () => done(closeError());
        ua.on('connected', opened);
        ua.on('disconnected', closed);
        if (ua.status === UA.C.STATUS_INIT) ua.start();
        else transport.connect();
      });
    },

    isConnected: () => transport.isConnected(),

    register(): Promise<void> {
      wantRegistered = true;
      registerThroughGuard();
      return Promise.resolve();
    },

    unregister(): Promise<void> {
      wantRegistered = false;
      registerer.unregister();
      return Promise.resolve();
    },

    disconnect(beforeClose: () => void): Promise<void> {
      closing = true;
      wantRegistered = false;
      registerer.connectionClosed();
      clearTimeout(reconnectTimer);
      reconnectTimer = undefined;
      if (watchingOnline) window.removeEventListener('online', onOnline);
      watchingOnline = false;
      beforeClose();
      if (!transport.isConnected()) {
        transport.disconnect();
        return Promise.resolve();
      }
      return new Promise((resolve) => {
        const timer = setTimeout(finished, closeTimeoutMs);
        function finished() {
          clearTimeout(timer);
          ua.off('disconnected', finished);
          resolve();
        }
        ua.on('disconnected', finished);
        ua.stop();
      });
    },
  };
}
