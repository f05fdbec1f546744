export { formatCallTime, formatDuration } from './format';
export { type CallOutcome, type HistoryRecord, historyRecord } from './history-record';
export { addToHistory, historyKey, historyLimit, loadHistory, saveHistory } from './history-storage';
