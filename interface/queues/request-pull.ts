import { PbxEndpoints } from '../provisioning';
import { queueTimeoutMs } from './constants';
import { timedFetch } from './timed-fetch';

/**
 * Asks the PBX to hand the waiting call with this id to the user's phone (form field `id`, with the session cookie).
 *
 * Resolves only on the pull service's own success: a status 200–299 whose JSON names the pulled call
 * (`{"pulled": id}`). A redirect is not followed (an expired session is sent to the sign-in page, which must not
 * count as a pull) and fails with "pull answered a redirect"; a success without that body fails with "pull answered
 * <status> without the pulled call". Otherwise fails with the reply's JSON `error` as the message when it has one
 * (`call_gone`: the call no longer waits), else with "pull answered <status>"; a time-out after
 * {@link queueTimeoutMs} fails with a `TimeoutError`.
 */
export function requestPull(id: string): Promise<void> {
  return timedFetch(
    PbxEndpoints.pullUrl,
    {
      method: 'POST',
      credentials: 'include',
      cache: 'no-store',
      redirect: 'manual',
      body: new URLSearchParams({ id }),
    },
    queueTimeoutMs,
    async (response) => {
      if (response.type === 'opaqueredirect') throw new Error('pull answered a redirect');
      if (response.ok) {
        if (await namesPulledCall(response, id)) return;
        throw new Error(`pull answered ${response.status} without the pulled call`);
      }
      const reason = await errorOf(response);
      throw new Error(reason ?? `pull answered ${response.status}`);
    },
  );
}

/** Whether a success reply's JSON says that the call with this id was pulled. */
async function namesPulledCall(response: Response, id: string): Promise<boolean> {
  const pulled = await fieldOf(response, 'pulled');
  return (typeof pulled === 'string' || typeof pulled === 'number') && String(pulled) === id;
}

/** The `error` of a JSON reply as text; undefined when the body is not JSON or has none. */
async function errorOf(response: Response): Promise<string | undefined> {
  const error = await fieldOf(response, 'error');
  return error === undefined || error === null ? undefined : String(error);
}

/** One field of a JSON object reply; undefined when the body is not a JSON object. */
async function fieldOf(response: Response, name: string): Promise<unknown> {
  try {
    const body: unknown = await response.json();
    return typeof body === 'object' && body !== null ? (body as Record<string, unknown>)[name] : undefined;
  } catch {
    return undefined;
  }
}
