export { IncomingAlert, type IncomingAlertProps } from './incoming-alert';
export { IncomingPopup } from './incoming-popup';
export { PlaybackPauser, type PlaybackPauserProps } from './playback-pauser';
