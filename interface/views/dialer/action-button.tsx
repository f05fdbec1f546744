import { Icon, type IconName } from '../icons';

export interface ActionButtonProps {
  icon: IconName;
  label: string;
  /** Pressed look (muted, held). */
  on?: boolean;
  disabled?: boolean;
  onClick: () => void;
}

/** One in-call action: an icon with its label below. Pressing it leaves the keyboard focus where it was. */
export function ActionButton({ icon, label, on = false, disabled = false, onClick }: ActionButtonProps) {
  return (
    <button
      type="button"
      class={on ? 'on' : undefined}
      disabled={disabled}
      onMouseDown={(event) => event.preventDefault()}
      onClick={onClick}
    >
      <Icon name={icon} />
      {label}
    </button>
  );
}
