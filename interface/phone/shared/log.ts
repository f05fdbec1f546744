import { createLogger } from '../../log';

/** The phone engine's logger. */
export const logger = createLogger('phone');
