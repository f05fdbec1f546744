import type { CallRecord } from '../phone';

/** How a call ended, as the history tells it; also the class of its row. */
export type CallOutcome = 'answered' | 'no-answer' | 'elsewhere' | 'missed';

/** One line of the call history, stored as JSON with its keys in this order. */
export interface HistoryRecord {
  /** The far end's number; may be empty. */
  number: string;
  /** The far end's name; absent when it had none. */
  name?: string;
  direction: 'in' | 'out';
  outcome: CallOutcome;
  /** When the call began (reported new), ms since the epoch. */
  at: number;
  /** Talk time in whole seconds; 0 unless answered. */
  seconds: number;
}

/** The history line of an ended call. */
export function historyRecord(call: CallRecord): HistoryRecord {
  return {
    number: call.number,
    ...(call.name !== undefined && { name: call.name }),
    direction: call.direction,
    outcome: outcomeOf(call),
    at: call.startedAt,
    seconds: talkSeconds(call),
  };
}

function outcomeOf(call: CallRecord): CallOutcome {
  if (call.answeredAt !== undefined) return 'answered';
  if (call.direction === 'out') return 'no-answer';
  return call.elsewhere ? 'elsewhere' : 'missed';
}

/** Rounded half up; a clock that went back during the call gives 0, not a negative time. */
function talkSeconds(call: CallRecord): number {
  if (call.answeredAt === undefined || call.endedAt === undefined) return 0;
  return Math.max(0, Math.round((call.endedAt - call.answeredAt) / 1000));
}
