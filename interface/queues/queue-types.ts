/** One caller waiting in a queue, as the queue service reports it. */
export interface WaitingCall {
  /** Unique within its queue; sent back to pull the call and matched against the pulled INVITE's header. */
  id: string;
  /** The caller's name; may be empty or missing. */
  name?: string;
  /** The caller's number; may be empty or missing. */
  number?: string;
  /**
   * Whole seconds the caller had waited when the service answered; 0 when it gave none, absent when it gave a time
   * it cannot mean (below 0, above a day).
   */
  wait?: number;
}

/** One queue the signed-in user belongs to. */
export interface CallQueue {
  /** Tells the queues of one reply apart; unique within the reply. */
  queue: string | number;
  /** The queue's name as shown. */
  name: string;
  /** The callers now waiting, in the order to show them. */
  calls: WaitingCall[];
}

/** What polling the queue service has learnt so far. */
export interface QueuesSnapshot {
  /** As of the last successful poll; emptied when the service is absent, kept when a poll fails. */
  queues: CallQueue[];
  /** When the last successful reply arrived, ms since the epoch; 0 = never. */
  fetchedAt: number;
  /** False from a poll that found the service absent until the next successful poll. */
  available: boolean;
  /** The last poll failed (other than absent). */
  failed: boolean;
}

/** The queue state the views are handed: the snapshot plus a way to poll at once. */
export interface QueuesState extends QueuesSnapshot {
  /** Polls at once (restarts the poll cycle). */
  refresh: () => void;
}
