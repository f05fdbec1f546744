/** Severity of a log line. */
export type LogLevel = 'debug' | 'info' | 'warn' | 'error';

/** Writes log lines of one subsystem; every line of the interface goes through one of these. */
export interface Logger {
  debug(...parts: unknown[]): void;
  info(...parts: unknown[]): void;
  warn(...parts: unknown[]): void;
  error(...parts: unknown[]): void;
}

/**
 * The logger of one subsystem (`phone`, `provisioning`, ...): its lines go to the web view's console, tagged with
 * the subsystem's name so a mixed log stays readable.
 */
export function createLogger(subsystem: string): Logger {
  const tag = `[${subsystem}]`;
  const write =
    (level: LogLevel) =>
    (...parts: unknown[]): void => {
      // eslint-disable-next-line no-console
      console[level](tag, ...parts);
    };
  return { debug: write('debug'), info: write('info'), warn: write('warn'), error: write('error') };
}
