export { CallAudioOutput, callVolumeGain, outputNode, restOutput, routeSink, wakeOutput } from './media/audio-output';
export * from './shared/constants';
export type { DirectoryEntry } from './shared/directory-entry';
export { parseDialogInfo, presenceRank, strongestPresence } from './presence/dialog-info';
export { openEarlySocket } from './sip/early-socket';
export { errorText, hostOf, isDtmfKey, normalizeNumber, sipUri } from './shared/numbers';
export { isCompletedElsewhere } from './calls';
export { Phone, type PhoneParts } from './phone';
export { retryAfterMs } from './registration';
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
} from './shared/phone-state';
export type * from './shared/sip-agent';
