/** The PBX's four addresses, all on one host. */
export interface PbxEndpoints {
  /** SIP over secure WebSocket. */
  wsUrl: string;
  /** Configuration service (GET with the session cookie). */
  configUrl: string;
  /** Queue service. */
  queuesUrl: string;
  /** Pulling a queued call (POST). */
  pullUrl: string;
}

/** The endpoints of a PBX given as "host[:port]". */
export function pbxEndpoints(host: string): PbxEndpoints {
  return {
    wsUrl: `wss://${host}/ws`,
    configUrl: `https://${host}/softphone/config`,
    queuesUrl: `https://${host}/softphone/queues`,
    pullUrl: `https://${host}/softphone/queues/pull`,
  };
}

/** The built-in endpoints, from the build setting `pbxHost`. */
export const PbxEndpoints: PbxEndpoints = pbxEndpoints(__PBX_HOST__);
