/** Time-out of each queue request and each pull request. */
export const queueTimeoutMs = 8000;
/** Delay before the next poll while the queues panel is open. */
export const pollOpenMs = 3000;
/** Delay before the next poll while the queues panel is closed. */
export const pollClosedMs = 15000;
/** The pull service's reason for a call that is no longer waiting. */
export const callGoneError = 'call_gone';
