export { QueuesButton, type QueuesButtonProps } from './queues-button';
export { lateAfterSeconds, QueuesPanel, type QueuesPanelProps, shownPerQueue } from './queues-panel';
export { useClock } from './use-clock';
export { useQueues } from './use-queues';
