import type { DirectoryEntry } from '../phone';

/**
 * The name of the first colleague whose extension or softphone number is exactly `number`. A call without a number
 * names nobody, although some colleagues have no softphone number ("").
 */
export function directoryName(contacts: readonly DirectoryEntry[], number: string): string | undefined {
  if (number === '') return undefined;
  return contacts.find((entry) => entry.extension === number || entry.softphone === number)?.name;
}
