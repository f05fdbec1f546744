export {
  accountSettingsKey,
  type AccountSettings,
  loadAccountSettings,
  type ManualAccountProblem,
  manualAccountProblem,
  manualStartOptions,
  saveAccountSettings,
} from './account-settings';
export type { ConfigDocument, ConfigSip, ConfigTurn, ConfigUser, ProbeTarget } from './config-document';
export { edgeLogin, isEdgeLoginWaiting, showLogin, signInPageUrl, subscribeEdgeLoginWaiting } from './edge-login';
export { PbxEndpoints, pbxEndpoints } from './endpoints';
export { configTimeoutMs, fetchConfig } from './fetch-config';
export { connectManualAccount, disconnectManualAccount } from './manual-account';
export { canReach, iceServerProvider, type MediaPathDeps, turnExpiring, turnMarginSeconds } from './media-path';
export { NotAConfigDocument, readConfigDocument } from './read-config';
export { type PhoneSession, type PhoneSessionOptions, startPhoneSession } from './phone-session';
export {
  type SignInDeps,
  type SignInPhone,
  SignInSequence,
  type SignInStage,
  type SignInState,
  signInRetryMs,
  watchdogPeriodMs,
  watchdogThresholdMs,
} from './sign-in';
