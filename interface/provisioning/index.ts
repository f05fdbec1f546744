export type { ConfigDocument, ConfigSip, ConfigTurn, ConfigUser, DirectoryEntry, ProbeTarget } from './config-document';
export { PbxEndpoints, pbxEndpoints } from './endpoints';
export { configTimeoutMs, fetchConfig } from './fetch-config';
