/**
 * What the shell puts into the page before any script of ours runs: Qt's channel transport and `QWebChannel`
 * constructor, and the window's label.
 * @public
 */
export interface ShellGlobals {
  qt?: { webChannelTransport?: unknown };
  QWebChannel?: new (transport: unknown, ready: (channel: { objects: Record<string, unknown> }) => void) => unknown;
  __shellWindow?: { label?: unknown };
}

/**
 * Whether the page runs inside the desktop shell, that is whether the shell gave it a channel transport.
 * @public
 */
export function detectShell(scope: ShellGlobals): boolean {
  return Boolean(scope.qt && scope.qt.webChannelTransport);
}

/**
 * The label of the shell window showing the page (`main`, `incoming`); `main` outside the shell.
 * @public
 */
export function detectWindowLabel(scope: ShellGlobals): string {
  const label = scope.__shellWindow?.label;
  return detectShell(scope) && typeof label === 'string' && label !== '' ? label : 'main';
}
