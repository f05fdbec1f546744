import { Icon } from '../icons';
import { separator, Texts } from '../texts';

export interface QueuesButtonProps {
  /** Callers waiting over all queues. */
  count: number;
  /** The queues panel is shown. */
  open: boolean;
  toggle: () => void;
}

/** The rail's queue button: the number of waiting callers, and a click that opens or closes the panel. */
export function QueuesButton({ count, open, toggle }: QueuesButtonProps) {
  const title = count > 0 ? `${Texts.queues}${separator}${count} ${Texts.waiting}` : Texts.queues;
  return (
    <button class={open ? 'open' : undefined} title={title} onClick={toggle}>
      <Icon name="queue" />
      {count > 0 && <span class="badge">{count}</span>}
    </button>
  );
}
