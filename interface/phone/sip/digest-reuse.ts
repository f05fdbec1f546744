import type { UA } from 'jssip';
import type { IncomingResponse, OutgoingRequest } from 'jssip/lib/SIPMessage';
import { logger } from '../shared/log';
import {
  type DigestAuthenticator,
  type DigestChallenge,
  type LibraryClientTransaction,
  LibraryDigest,
  uaInternals,
} from './library-internals';

/**
 * Answers the PBX's digest challenge before it is asked for. After the first challenge to a request of `method`, each
 * later one of the account carries credentials for the same nonce with the next nonce count (RFC 7616), which saves
 * the challenge and the repeated request on a PBX that takes a nonce more than once (Kamailio's default). The first
 * challenge to a request that carried such credentials (a stale nonce, or a PBX that takes each nonce once) ends it
 * for the account: the library answers that challenge as it always does, and every request is challenged from then
 * on, so such a PBX costs one extra round once.
 */
export class DigestReuse {
  private challenge?: { header: 'authorization' | 'proxy-authorization'; fields: DigestChallenge };
  private authenticator?: DigestAuthenticator;
  private stopped = false;

  constructor(
    private readonly ua: UA,
    private readonly method: string,
  ) {
    uaInternals(ua).on('newTransaction', ({ transaction }) => this.made(transaction));
  }

  private made(transaction: LibraryClientTransaction): void {
    const { request, eventHandlers } = transaction;
    if (request.method !== this.method || !eventHandlers?.onReceiveResponse) return;
    const answered = this.answerAhead(request);
    const receive = eventHandlers.onReceiveResponse.bind(eventHandlers);
    eventHandlers.onReceiveResponse = (response) => {
      if (response.status_code === 401 || response.status_code === 407) this.challenged(request, response, answered);
      receive(response);
    };
  }

  /** Adds credentials for the last challenge to a request that carries none; true when it did. */
  private answerAhead(request: OutgoingRequest): boolean {
    const { challenge, authenticator } = this;
    if (this.stopped || !challenge || !authenticator || request.hasHeader(challenge.header)) return false;
    if (!authenticator.authenticate(request, challenge.fields)) return false;
    request.setHeader(challenge.header, authenticator.toString());
    return true;
  }

  private challenged(request: OutgoingRequest, response: IncomingResponse, answeredAhead: boolean): void {
    if (this.stopped) return;
    if (answeredAhead) {
      logger.debug(`${this.method} challenged despite reused credentials; each one is challenged from now on`);
      this.stopped = true;
      this.challenge = this.authenticator = undefined;
      return;
    }
    if (this.challenge) return;
    const proxy = response.status_code === 407;
    const header = proxy ? 'proxy-authenticate' : 'www-authenticate';
    const fields = response.parseHeader(header) as DigestChallenge | undefined;
    if (!fields) return;
    const { configuration } = uaInternals(this.ua);
    const authenticator = new LibraryDigest({
      username: configuration.authorization_user,
      password: configuration.password,
      realm: configuration.realm,
      ha1: configuration.ha1,
    });
    // The library answers this challenge with the nonce's first count: reused answers count on from there.
    if (!authenticator.authenticate(request, fields)) return;
    this.authenticator = authenticator;
    this.challenge = { header: proxy ? 'proxy-authorization' : 'authorization', fields };
  }
}
