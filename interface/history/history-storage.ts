import { createLogger } from '../log';
import type { CallRecord } from '../phone';
import { type HistoryRecord, historyRecord } from './history-record';

const logger = createLogger('history');

/** Local-storage key of the history. */
export const historyKey = 'softphone.history';
/** How many records a save keeps. */
export const historyLimit = 200;

/**
 * The stored history, newest first. A missing key, unreadable storage, text that is not JSON or a value that is not
 * a list give an empty history. Elements that are not records (not an object, or a field of the wrong type) are left
 * out, so the view never meets them; fields that are merely missing are kept and shown empty.
 */
export function loadHistory(): HistoryRecord[] {
  try {
    const stored: unknown = JSON.parse(localStorage.getItem(historyKey) ?? '[]');
    if (!Array.isArray(stored)) return [];
    return stored.filter(isHistoryRecord);
  } catch (failure) {
    logger.warn('stored history unreadable', failure);
    return [];
  }
}

/**
 * Stores the first {@link historyLimit} records and returns them. When storage refuses the write (full, switched
 * off) the list is still returned, so it lives on in memory until a later save succeeds.
 */
export function saveHistory(records: readonly HistoryRecord[]): HistoryRecord[] {
  const kept = records.slice(0, historyLimit);
  try {
    localStorage.setItem(historyKey, JSON.stringify(kept));
  } catch (failure) {
    logger.error('history not stored', failure);
  }
  return kept;
}

/** Each present field has its type; any field may be missing. */
function isHistoryRecord(value: unknown): value is HistoryRecord {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return false;
  const record = value as Record<string, unknown>;
  return (
    isOptional(record.number, 'string') &&
    isOptional(record.name, 'string') &&
    isOptional(record.direction, 'string') &&
    isOptional(record.outcome, 'string') &&
    isOptional(record.at, 'number') &&
    isOptional(record.seconds, 'number')
  );
}

function isOptional(value: unknown, type: 'string' | 'number'): boolean {
  return value === undefined || typeof value === type;
}

/** The history after a call ended: its record at the head, then saved (and cut to {@link historyLimit}). */
export function addToHistory(records: readonly HistoryRecord[], call: CallRecord): HistoryRecord[] {
  return saveHistory([historyRecord(call), ...records]);
}
