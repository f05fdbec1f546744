export type { ConfigDocument, ConfigSip, ConfigTurn, ConfigUser, ProbeTarget } from './config-document';
export { PbxEndpoints, pbxEndpoints } from './endpoints';
export { configTimeoutMs, fetchConfig } from './fetch-config';
