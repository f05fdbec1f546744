import { iconPaths, type IconName } from './icon-paths';

export { iconPaths, type IconName };

/**
 * One line icon in the current text colour. It has no title of its own: the button around it carries the label.
 * An unknown name draws nothing rather than failing the view.
 */
export function Icon({ name }: { name: IconName }) {
  const path = Object.hasOwn(iconPaths, name) ? iconPaths[name] : '';
  return (
    <svg
      class="icon"
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      stroke-width="2"
      stroke-linecap="round"
      stroke-linejoin="round"
      aria-hidden="true"
    >
      <path d={path} />
    </svg>
  );
}
