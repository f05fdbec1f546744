export { callGoneError, pollClosedMs, pollOpenMs, queueReplyLimitBytes, queueTimeoutMs } from './constants';
export { fetchQueues, parseQueues, QueuesUnavailable, readQueuesReply } from './fetch-queues';
export { type PullingPhone, type PullOutcome, pullWaitingCall } from './pull-call';
export {
  documentVisibility,
  initialQueuesSnapshot,
  type PageVisibility,
  QueuePoller,
  type QueuePollerParts,
} from './queue-poller';
export type { CallQueue, QueuesSnapshot, QueuesState, WaitingCall } from './queue-types';
export { requestPull } from './request-pull';
export { waitedSeconds, waitingCount } from './waiting';
