import type { ConfigDocument } from './config-document';
import { PbxEndpoints } from './endpoints';
import { readConfigDocument } from './read-config';

/** How long the configuration request may take, from its start until its body has been read. */
export const configTimeoutMs = 15000;

/**
 * Loads the configuration document with the session cookie of the sign-in page.
 *
 * Fails with "config service answered <status>" for a status outside 200–299, with the JSON parser's error for a
 * body that is not JSON, with `NotAConfigDocument` for JSON that is not a configuration document, with a
 * `TimeoutError` after {@link configTimeoutMs}, or with the fetch's own error.
 */
export async function fetchConfig(): Promise<ConfigDocument> {
  // AbortSignal.timeout is missing in the web view's engine, so the time-out is a plain timer.
  const controller = new AbortController();
  const timeout = new DOMException('signal timed out', 'TimeoutError');
  const timer = setTimeout(() => controller.abort(timeout), configTimeoutMs);
  try {
    const response = await fetch(PbxEndpoints.configUrl, {
      credentials: 'include',
      cache: 'no-store',
      signal: controller.signal,
    });
    if (!response.ok) throw new Error(`config service answered ${response.status}`);
    return readConfigDocument(await response.json());
  } catch (failure) {
    // Older engines reject an aborted fetch with a plain AbortError instead of the abort's reason.
    throw controller.signal.aborted ? timeout : failure;
  } finally {
    clearTimeout(timer);
  }
}
