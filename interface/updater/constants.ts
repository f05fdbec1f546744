/** The first check, this long after the schedule starts. */
export const firstCheckDelayMs = 60_000;

/** How long to wait after the phone refused the lock before the update is offered again. */
export const lockRetryDelayMs = 5_000;

/**
 * How long the page may still live after the shell accepted an installation. The shell ends the program once the
 * setup program runs; a page still here after this long means that did not happen.
 */
export const installExitWaitMs = 10_000;

const hourMs = 3_600_000;

/**
 * The wait before the next check: four hours give or take half an hour, `random` drawn uniformly from [0, 1).
 */
export function nextCheckDelay(random: number): number {
  return 4 * hourMs + (2 * random - 1) * (hourMs / 2);
}
