import { describe, expect, it } from 'vitest';
import { offersUsableAudio } from './offer-codecs';

const browser = new Set(['opus/48000', 'pcmu/8000', 'pcma/8000', 'g722/8000']);
const offer = (...sections: string[]) => ['v=0', 'o=- 1 1 IN IP4 127.0.0.1', 's=-', 't=0 0', ...sections, ''].join('\r\n');

describe('an offer with audio the browser can take', () => {
  it.each([
    ['opus by its rtpmap', offer('m=audio 9 UDP/TLS/RTP/SAVPF 111', 'a=rtpmap:111 opus/48000/2'), true],
    ['PCMU by its static payload type alone', offer('m=audio 4000 RTP/AVP 0'), true],
    ['G.729 among others that are taken', offer('m=audio 9 RTP/AVP 18 8', 'a=rtpmap:18 G729/8000'), true],
    ['only G.729', offer('m=audio 9 RTP/AVP 18', 'a=rtpmap:18 G729/8000'), false],
    ['only DTMF events', offer('m=audio 9 RTP/AVP 101', 'a=rtpmap:101 telephone-event/8000'), false],
    ['a codec of the right name at another clock rate', offer('m=audio 9 RTP/AVP 96', 'a=rtpmap:96 PCMU/16000'), false],
    ['an audio section refused with port 0', offer('m=audio 0 RTP/AVP 0'), false],
    ['video only', offer('m=video 9 RTP/AVP 96', 'a=rtpmap:96 VP8/90000'), false],
    ['a body with no media section', 'hello', false],
  ])('%s: %s', (_case, sdp, usable) => {
    expect(offersUsableAudio(sdp, browser)).toBe(usable);
  });

  it('refuses nothing where the browser cannot list its codecs', () => {
    expect(offersUsableAudio(offer('m=audio 9 RTP/AVP 18'), undefined)).toBe(true);
  });
});
