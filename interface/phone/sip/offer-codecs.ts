/** Payload types with a fixed meaning (RFC 3551) that may be offered without an rtpmap line. */
const staticCodecs: Record<string, string> = { '0': 'pcmu/8000', '8': 'pcma/8000', '9': 'g722/8000' };

/** Payloads that carry no voice: a call offering only these has nothing to hear. */
const notVoice = new Set(['telephone-event', 'cn', 'red', 'rtx', 'ulpfec', 'flexfec-03']);

/** The voice codecs the browser receives, as "name/clock rate" in lower case; undefined where it cannot say. */
export function browserVoiceCodecs(): Set<string> | undefined {
  const codecs = globalThis.RTCRtpReceiver?.getCapabilities?.('audio')?.codecs;
  if (!codecs) return undefined;
  const names = codecs.map(({ mimeType, clockRate }) => `${mimeType.replace(/^audio\//i, '').toLowerCase()}/${clockRate}`);
  return new Set(names.filter((name) => !notVoice.has(name.split('/')[0]!)));
}

/**
 * Whether an SDP offer has an audio section (not refused with port 0) with at least one of the given voice codecs.
 * Without the browser's list nothing is refused: the peer connection then decides.
 */
export function offersUsableAudio(sdp: string, voiceCodecs = browserVoiceCodecs()): boolean {
  if (!voiceCodecs) return true;
  for (const section of sdp.split(/\r?\nm=/).slice(1)) {
    const [media = '', ...attributes] = section.split(/\r?\n/);
    const [kind, port, , ...payloads] = media.trim().split(/\s+/);
    if (kind !== 'audio' || port === '0') continue;
    const codecs = new Map(payloads.map((payload) => [payload, staticCodecs[payload]]));
    for (const line of attributes) {
      const map = /^a=rtpmap:(\d+)\s+([^/\s]+)\/(\d+)/i.exec(line);
      if (map && codecs.has(map[1]!)) codecs.set(map[1]!, `${map[2]!.toLowerCase()}/${map[3]}`);
    }
    if ([...codecs.values()].some((codec) => codec !== undefined && voiceCodecs.has(codec))) return true;
  }
  return false;
}
