/**
 * Runs one request and reads its answer within `ms`; afterwards fails with a `TimeoutError`. The web view's engine
 * has no `AbortSignal.timeout`, so the time-out is a plain timer that aborts the request.
 */
export async function timedFetch<T>(
  url: string,
  init: RequestInit,
  ms: number,
  read: (response: Response) => Promise<T>,
): Promise<T> {
  const controller = new AbortController();
  const timeout = new DOMException('signal timed out', 'TimeoutError');
  const timer = setTimeout(() => controller.abort(timeout), ms);
  try {
    const response = await fetch(url, { ...init, signal: controller.signal });
    return await read(response);
  } catch (failure) {
    // Older engines reject an aborted fetch with a plain AbortError instead of the abort's reason.
    throw controller.signal.aborted ? timeout : failure;
  } finally {
    clearTimeout(timer);
  }
}
