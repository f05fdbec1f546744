// Checks of the shell's answers: a reply of the wrong shape is an error of the call, never a value passed on.

/**
 * Size of a window's content area in physical pixels.
 * @public
 */
export interface PhysicalSize {
  width: number;
  height: number;
}

export const isString = (value: unknown): value is string => typeof value === 'string';
export const isBoolean = (value: unknown): value is boolean => typeof value === 'boolean';
export const isPositive = (value: unknown): value is number => typeof value === 'number' && value > 0;
export const isSize = (value: unknown): value is PhysicalSize =>
  typeof value === 'object' &&
  value !== null &&
  typeof (value as PhysicalSize).width === 'number' &&
  typeof (value as PhysicalSize).height === 'number';

/** Returns the reply of `cmd` when it has the expected shape; throws otherwise. */
export function checked<T>(value: unknown, valid: (value: unknown) => value is T, cmd: string): T {
  if (!valid(value)) throw new Error(`${cmd}: unexpected answer ${JSON.stringify(value)}`);
  return value;
}
