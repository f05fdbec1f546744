export { CallAudioOutput, callVolumeGain, outputNode, routeSink } from './audio-output';
export * from './constants';
export type { DirectoryEntry } from './directory-entry';
export { parseDialogInfo, presenceRank, strongestPresence } from './dialog-info';
export { openEarlySocket } from './early-socket';
export { errorText, hostOf, isDtmfKey, normalizeNumber, sipUri } from './numbers';
export { isCompletedElsewhere, Phone, type PhoneParts, retryAfterMs } from './phone';
export {
  type CallRecord,
  type CallState,
  type ConsultState,
  idleCallState,
  type IceServerEntry,
  type IceServerProvider,
  initialPhoneState,
  type PhonePatch,
  type PhoneState,
  type PresenceState,
  type ProblemCode,
  type RegistrationState,
  type SipAccount,
  type StartOptions,
} from './phone-state';
export type * from './sip-agent';
