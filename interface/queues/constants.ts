/** Time-out of each queue request and each pull request. */
export const queueTimeoutMs = 8000;
/** Delay before the next poll while the queues panel is open. */
export const pollOpenMs = 3000;
/** Delay before the next poll while the queues panel is closed. */
export const pollClosedMs = 15000;
/** The pull service's reason for a call that is no longer waiting. */
export const callGoneError = 'call_gone';
/**
 * The largest queue reply read (about 7,000 waiting callers). Reading and parsing it takes a few milliseconds; a
 * larger one would hold the window up at every poll, so it is refused and the poll counts as failed.
 */
export const queueReplyLimitBytes = 512 * 1024;
/** The longest wait the service can mean (a day); a larger or negative one is no time at all and is not shown. */
export const maxWaitSeconds = 86_400;
