/** WebSocket keep-alive interval. */
export const keepAliveSeconds = 30;
/** Expires of each dialog-event subscription. */
export const dialogExpiresSeconds = 600;
/** Silent early media after which the local ringback starts. */
export const earlyMediaSilenceMs = 2500;
/** Period of the early-media energy poll. */
export const earlyMediaPollMs = 500;
/** Rise of received audio energy between two polls that counts as sound. */
export const audibleEnergyRise = 0.00001;
/** Wait for the far end's confirmation of a hold or resume. */
export const holdConfirmTimeoutMs = 10000;
/** First registration back-off. */
export const registerRetryInitialMs = 5000;
/** Cap of the registration back-off, and of a server's Retry-After. */
export const registerRetryMaxMs = 120000;
/** How long a pulled call is awaited. */
export const pullWindowMs = 20000;
/** REGISTER rejections that mean the registrar refuses the account. */
export const refusalStatuses: readonly number[] = [401, 403, 404];
/** Live sessions the library may hold: the main call and a consult leg. */
export const maxSessions = 2;
/** Reconnection attempts after an unexpected loss of the WebSocket; the first is made at once. */
export const reconnectionAttempts = 10;
/** Seconds between the later reconnection attempts. */
export const reconnectionDelaySeconds = 4;
/** ICE candidate gathering for an offer or answer ends after this. */
export const iceGatheringTimeoutMs = 2000;
