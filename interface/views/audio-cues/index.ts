export { RingbackPlayer, type RingbackPlayerProps } from './ringback-player';
export { useDeviceRematch } from './use-device-rematch';
export { useRinger } from './use-ringer';
