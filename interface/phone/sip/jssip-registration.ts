import type { UA } from 'jssip';
import type { NameAddrHeader } from 'jssip/lib/NameAddrHeader';
import type { IncomingResponse } from 'jssip/lib/SIPMessage';
import { logger } from '../shared/log';
import type { SipResponse } from '../shared/sip-agent';
import { LibraryRequest, LibraryRequestSender, responseInternals, uaInternals } from './library-internals';

/**
 * REGISTER attempts start at least this far apart, whatever the server answers (the answer to a digest challenge
 * belongs to its attempt). With at most one REGISTER in flight this bounds the rate at 30 attempts a minute even for
 * a server that answers every refresh at once; the phone's back-off keeps a failing registration far below that.
 */
const registerSpacingMs = 2000;
/** A 423's Min-Expires is honoured from this floor... */
const minExpiresFloorSeconds = 60;
/** ...up to this cap: a registration never outlives a dead phone by more than an hour. */
const maxExpiresSeconds = 3600;
/** A granted expiry shorter than this is refreshed as if it were this long. */
const minGrantedSeconds = 10;

/** What a registration tells its agent. */
export interface RegistrationEvents {
  /** A REGISTER bound our Contact (also for refreshes). */
  bound(): void;
  /**
   * A REGISTER failed: a final non-2xx answer (423 included, with the expiry for the next attempt already raised), a
   * 2xx that does not list our Contact, no answer (408) or a transport failure (503).
   */
  failed(response: SipResponse): void;
}

const randomToken = (length: number) => {
  const alphabet = 'abcdefghijklmnopqrstuvwxyz0123456789';
  return Array.from({ length }, () => alphabet[Math.floor(Math.random() * alphabet.length)]).join('');
};

/** A whole number of seconds written as digits only; anything else is no expiry. */
function expirySeconds(value: unknown): number | undefined {
  const text = typeof value === 'number' ? String(value) : value;
  return typeof text === 'string' && /^\s*\d{1,10}\s*$/.test(text) ? Number(text) : undefined;
}

/** The expiry to ask for after a 423: Min-Expires within bounds, never less than what was asked before. */
function expiresAfter423(minExpires: string | undefined, requested: number): number {
  const wanted = expirySeconds(minExpires);
  if (wanted === undefined) return requested;
  return Math.max(requested, Math.min(Math.max(wanted, minExpiresFloorSeconds), maxExpiresSeconds));
}

/**
 * The REGISTER of one user agent, in place of the library's registrator: that one retries a 423 at once by itself
 * (a loop with a Min-Expires of 0), refreshes at once when the expiry does not parse (a storm), and keeps silent
 * about a 2xx that does not bind our Contact. Here at most one REGISTER is in flight, attempts are spaced (see
 * {@link registerSpacingMs}), every failure goes to the phone's back-off, and an expiry that does not parse falls
 * back to the one asked for.
 */
export class JsSipRegistration {
  private readonly callId = randomToken(22);
  private readonly contact: string;
  private cseq = 0;
  private expires: number;
  private inFlight = false;
  private lastAttemptAt = -Infinity;
  private refreshTimer?: ReturnType<typeof setTimeout>;
  private spacingTimer?: ReturnType<typeof setTimeout>;
  /** Bumped when the connection closes: answers of older attempts are ignored. */
  private generation = 0;
  private bound = false;

  constructor(
    private readonly ua: UA,
    requestedExpires: number,
    private readonly events: RegistrationEvents,
  ) {
    this.expires = requestedExpires;
    const internals = uaInternals(ua);
    const instance = `"<urn:uuid:${internals.configuration.instance_id}>"`;
    this.contact = `${internals.contact.toString()};+sip.ice;reg-id=1;+sip.instance=${instance}`;
  }

  /** Our Contact is bound at the registrar (as far as its last answer said). */
  get isBound(): boolean {
    return this.bound;
  }

  /**
   * Sends a REGISTER as soon as the spacing allows; nothing when one is in flight or already waits for its turn.
   * `allowed` is asked again when the turn comes (the phone's guard).
   */
  register(allowed: () => boolean = () => true): void {
    if (this.inFlight || this.spacingTimer !== undefined) return;
    const wait = this.lastAttemptAt + registerSpacingMs - Date.now();
    if (wait > 0) {
      this.spacingTimer = setTimeout(() => {
        this.spacingTimer = undefined;
        if (allowed()) this.register(allowed);
      }, wait);
      return;
    }
    this.send();
  }

  /** REGISTER with expiry 0, at once; the refresh stops. */
  unregister(): void {
    this.stopTimers();
    if (!this.bound) return;
    this.bound = false;
    const request = this.request([`Contact: ${this.contact};expires=0`, 'Expires: 0']);
    const generation = this.generation;
    new LibraryRequestSender(this.ua, request, {
      onRequestTimeout: () => undefined,
      onTransportError: () => undefined,
      onAuthenticated: () => (this.cseq += 1),
      onReceiveResponse: (response) => {
        if (generation === this.generation && response.status_code >= 300) {
          logger.debug('un-REGISTER refused', response.status_code);
        }
      },
    }).send();
  }

  /** The connection closed: the binding died with it, and answers still to come belong to no attempt. */
  connectionClosed(): void {
    this.generation += 1;
    this.inFlight = false;
    this.bound = false;
    this.stopTimers();
  }

  private stopTimers(): void {
    clearTimeout(this.refreshTimer);
    clearTimeout(this.spacingTimer);
    this.refreshTimer = this.spacingTimer = undefined;
  }

  private request(contactHeaders: string[]): unknown {
    const config = uaInternals(this.ua).configuration;
    this.cseq += 1;
    return new LibraryRequest(
      'REGISTER',
      config.registrar_server,
      this.ua,
      { to_uri: config.uri, call_id: this.callId, cseq: this.cseq },
      contactHeaders,
    );
  }

  private send(): void {
    clearTimeout(this.refreshTimer);
    this.refreshTimer = undefined;
    this.inFlight = true;
    this.lastAttemptAt = Date.now();
    const generation = this.generation;
    const expires = this.expires;
    const request = this.request([`Contact: ${this.contact};expires=${expires}`, `Expires: ${expires}`]);
    const current = () => generation === this.generation;
    const fail = (response: SipResponse) => {
      if (!current()) return;
      this.inFlight = false;
      this.bound = false;
      this.events.failed(response);
    };
    new LibraryRequestSender(this.ua, request, {
      onRequestTimeout: () => fail({ status: 408, header: () => undefined }),
      onTransportError: () => fail({ status: 503, header: () => undefined }),
      onAuthenticated: () => (this.cseq += 1),
      onReceiveResponse: (response) => {
        if (!current() || responseInternals(response).cseq !== this.cseq) return;
        if (response.status_code < 200) return;
        const answer: SipResponse = {
          status: response.status_code,
          header: (name) => (response.hasHeader(name) ? response.getHeader(name) : undefined),
        };
        if (response.status_code >= 300) {
          if (response.status_code === 423) this.expires = expiresAfter423(answer.header('Min-Expires'), this.expires);
          fail(answer);
          return;
        }
        const granted = this.grantedSeconds(response, expires);
        if (granted === undefined) {
          logger.warn('REGISTER answered', response.status_code, 'without our Contact; counted as failed');
          fail(answer);
          return;
        }
        this.inFlight = false;
        this.bound = true;
        this.scheduleRefresh(granted);
        this.events.bound();
      },
    }).send();
  }

  /** The expiry the registrar granted our Contact; undefined when the answer does not list our Contact. */
  private grantedSeconds(response: IncomingResponse, requested: number): number | undefined {
    const contacts: NameAddrHeader[] = [];
    const count = response.hasHeader('Contact') ? response.getHeaders('Contact').length : 0;
    for (let index = 0; index < count; index += 1) {
      const parsed = response.parseHeader<NameAddrHeader | NameAddrHeader[] | undefined>('Contact', index);
      if (parsed) contacts.push(...[parsed].flat());
    }
    const internals = uaInternals(this.ua);
    const ours = contacts.find((contact) => contact.uri?.user === internals.contact.uri.user);
    if (!ours) return undefined;
    const granted = expirySeconds(ours.getParam('expires')) ?? expirySeconds(response.getHeader('Expires'));
    if (granted === undefined && (ours.hasParam('expires') || response.hasHeader('Expires'))) {
      logger.warn('REGISTER answered with an expiry that is no number; refreshing as asked');
    }
    // A binding granted 0 seconds is a binding removed.
    return granted === 0 ? undefined : (granted ?? requested);
  }

  private scheduleRefresh(granted: number): void {
    const seconds = Math.min(Math.max(granted, minGrantedSeconds), maxExpiresSeconds);
    // Well before expiry: about half-way for long grants, five seconds early for short ones.
    const delay = seconds > 64 ? (seconds / 2 + Math.random() * (seconds / 2 - 32)) * 1000 : seconds * 1000 - 5000;
    clearTimeout(this.refreshTimer);
    this.refreshTimer = setTimeout(() => {
      this.refreshTimer = undefined;
      this.register();
    }, delay);
  }
}
