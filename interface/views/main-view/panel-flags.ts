/** Where the side panels' open flags are kept between runs. */
export const panelFlagKeys = Object.freeze({
  people: 'softphone.peopleOpen',
  queues: 'softphone.queuesOpen',
} as const);

/** A stored flag counts as open only when it is exactly `open`: missing, `closed` or anything else is closed. */
export function readPanelFlag(key: string): boolean {
  try {
    return localStorage.getItem(key) === 'open';
  } catch {
    return false;
  }
}

/** Stores `open` or `closed`; storage that refuses the write leaves the panel as shown for this run. */
export function storePanelFlag(key: string, open: boolean): void {
  try {
    localStorage.setItem(key, open ? 'open' : 'closed');
  } catch {
    // Full or disabled storage: the next run starts from the flag stored before.
  }
}
