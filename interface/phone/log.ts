/** Severity of a log line. */
export type LogLevel = 'debug' | 'info' | 'warn' | 'error';

/** The interface's logger: every line goes through here, to the web view's console. */
export const logger = {
  debug: (...parts: unknown[]): void => write('debug', parts),
  info: (...parts: unknown[]): void => write('info', parts),
  warn: (...parts: unknown[]): void => write('warn', parts),
  error: (...parts: unknown[]): void => write('error', parts),
};

function write(level: LogLevel, parts: unknown[]): void {
  // eslint-disable-next-line no-console
  console[level]('[phone]', ...parts);
}
