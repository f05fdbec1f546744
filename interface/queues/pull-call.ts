import { errorText } from '../phone';
import { callGoneError } from './constants';
import { requestPull } from './request-pull';

/** How a pull ended: the PBX took it, the call had left the queue, or anything else went wrong. */
export type PullOutcome = 'pulled' | 'gone' | 'failed';

/** The part of the phone a pull needs. */
export interface PullingPhone {
  expectPull(id: string | undefined): void;
}

/**
 * Pulls a waiting call to this phone. The phone is told to expect the call before the request goes out, so an
 * INVITE that overtakes the reply is still answered by itself; a refused pull drops the expectation again.
 */
export async function pullWaitingCall(
  phone: PullingPhone,
  id: string,
  request: (id: string) => Promise<void> = requestPull,
): Promise<PullOutcome> {
  phone.expectPull(id);
  try {
    await request(id);
    return 'pulled';
  } catch (failure) {
    phone.expectPull(undefined);
    return errorText(failure) === callGoneError ? 'gone' : 'failed';
  }
}
