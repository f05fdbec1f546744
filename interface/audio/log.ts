import { createLogger } from '../log';

/** The logger of the audio cues and devices. */
export const logger = createLogger('audio');
