import { PbxEndpoints } from '../provisioning';
import { queueTimeoutMs } from './constants';
import { timedFetch } from './timed-fetch';

/**
 * Asks the PBX to hand the waiting call with this id to the user's phone (form field `id`, with the session cookie).
 *
 * Resolves on a status 200–299 without reading the body. Otherwise fails with the reply's JSON `error` as the message
 * when it has one (`call_gone`: the call no longer waits), else with "pull answered <status>"; a time-out after
 * {@link queueTimeoutMs} fails with a `TimeoutError`.
 */
export function requestPull(id: string): Promise<void> {
  return timedFetch(
    PbxEndpoints.pullUrl,
    {
      method: 'POST',
      credentials: 'include',
      cache: 'no-store',
      body: new URLSearchParams({ id }),
    },
    queueTimeoutMs,
    async (response) => {
      if (response.ok) return;
      const reason = await errorOf(response);
      throw new Error(reason ?? `pull answered ${response.status}`);
    },
  );
}

/** The `error` of a JSON reply as text; undefined when the body is not JSON or has none. */
async function errorOf(response: Response): Promise<string | undefined> {
  try {
    const body: unknown = await response.json();
    if (typeof body !== 'object' || body === null) return undefined;
    const error = (body as { error?: unknown }).error;
    return error === undefined || error === null ? undefined : String(error);
  } catch {
    return undefined;
  }
}
