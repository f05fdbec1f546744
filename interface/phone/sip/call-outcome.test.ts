// What the phone is told of a session's end, from what the library says of it: the user's words for a failure and
// the far end's refusal status of an outgoing call.
import { C } from 'jssip';
import { describe, expect, it } from 'vitest';
import { answerWithoutMedia, callMediaFailed } from '../shared/messages';
import type { SipAgentReports, SipSession } from '../shared/sip-agent';
import { reportEnd, type SessionEnd } from './call-outcome';

const cancel = (reason?: string) =>
  ({
    method: 'CANCEL',
    hasHeader: (name: string) => name === 'Reason' && reason !== undefined,
    getHeader: () => reason,
  }) as unknown as SessionEnd['message'];
const elsewhere = 'SIP;cause=200;text="Call completed elsewhere"';
const response = (status: number) => ({ status_code: status }) as unknown as SessionEnd['message'];

/** The reports of one end, in order. */
function reported(incoming: boolean, end: SessionEnd, mediaFailed = false): unknown[] {
  const said: unknown[] = [];
  const reports = {
    cancelled: (_leg: SipSession, reason: string | undefined) => said.push(['cancelled', reason]),
    ended: (_leg: SipSession, failure?: string, refusal?: number) => said.push(['ended', failure, refusal]),
  } as unknown as SipAgentReports;
  reportEnd(reports, { incoming } as SipSession, end, mediaFailed);
  return said;
}

describe('reportEnd', () => {
  it.each<[string, boolean, SessionEnd, boolean, unknown[]]>([
    ['a hang-up here', false, { originator: 'local', cause: C.causes.BYE }, false, [['ended', undefined, undefined]]],
    [
      "the far end's refusal of our call",
      false,
      { originator: 'remote', message: response(486), cause: C.causes.BUSY },
      false,
      [['ended', undefined, 486]],
    ],
    [
      'an answer without usable SDP',
      false,
      { originator: 'remote', message: response(200), cause: C.causes.BAD_MEDIA_DESCRIPTION },
      false,
      [['ended', answerWithoutMedia, undefined]],
    ],
    [
      'a call ended here because its media failed',
      true,
      { originator: 'local', cause: C.causes.BYE },
      true,
      [['ended', callMediaFailed, undefined]],
    ],
    [
      'a caller who gave up, with the Reason of the CANCEL first',
      true,
      { originator: 'remote', message: cancel(elsewhere), cause: C.causes.CANCELED },
      false,
      [
        ['cancelled', elsewhere],
        ['ended', undefined, undefined],
      ],
    ],
    [
      'a CANCEL without Reason',
      true,
      { originator: 'remote', message: cancel(), cause: C.causes.CANCELED },
      false,
      [
        ['cancelled', undefined],
        ['ended', undefined, undefined],
      ],
    ],
  ])('%s', (_, incoming, end, mediaFailed, expected) => {
    expect(reported(incoming, end, mediaFailed)).toEqual(expected);
  });
});
