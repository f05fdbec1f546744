// Hold and resume through the adapter, one request at a time per session, each ending in one outcome. The session is
// a stand-in with the library members the hold uses; the re-INVITE it would send is only noted.
import type { RTCSession } from 'jssip/lib/RTCSession';
import { describe, expect, it, vi } from 'vitest';
import { callNotAnswered, holdInProgress } from '../shared/messages';
import { PendingHolds } from './pending-holds';

/** An answered session (or not, with `answered` false) whose re-INVITEs are noted and never answered. */
function librarySession(answered = true, heldNow = false) {
  const reinvites: unknown[] = [];
  const raw = {
    _localHold: heldNow,
    isEstablished: () => answered,
    isReadyToReOffer: () => true,
    isOnHold: () => ({ local: raw._localHold, remote: false }),
    _setLocalMediaStatus: () => undefined,
    _sendReinvite: (options: unknown) => reinvites.push(options),
    sendRequest: () => undefined,
  };
  return { session: raw as unknown as RTCSession, reinvites };
}

describe('PendingHolds', () => {
  it('refuses a second request while the first waits for the far end, in words the user reads', async () => {
    const holds = new PendingHolds();
    const { session, reinvites } = librarySession();
    await holds.request(session, true, vi.fn());
    await expect(holds.request(session, false, vi.fn())).rejects.toThrow(holdInProgress);
    expect(reinvites).toHaveLength(1);
    holds.forget(session);
    await holds.request(session, false, vi.fn());
    expect(reinvites).toHaveLength(2);
  });

  it('reports a wish that already holds at once, sending nothing', async () => {
    const holds = new PendingHolds();
    const { session, reinvites } = librarySession(true, true);
    const outcome = vi.fn();
    await holds.request(session, true, outcome);
    await Promise.resolve();
    expect(outcome).toHaveBeenCalledWith(true);
    expect(reinvites).toHaveLength(0);
  });

  it('fails a request the session cannot send and leaves no request waiting', async () => {
    const holds = new PendingHolds();
    const { session } = librarySession(false);
    await expect(holds.request(session, true, vi.fn())).rejects.toThrow(callNotAnswered);
    await expect(holds.request(session, true, vi.fn())).rejects.toThrow(callNotAnswered);
  });
});
