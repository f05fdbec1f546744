// The adapter's table of the library's sessions: the places they take and what is left of them once dropped, ended or
// cut off with the connection. The sessions are stand-ins with the few members the table reads.
import type { RTCSession } from 'jssip/lib/RTCSession';
import { describe, expect, it, vi } from 'vitest';
import { SessionTable } from './session-table';

let nextId = 0;

/** A library session that ends when terminated (or fails to, with `refuseEnd`). */
function librarySession(refuseEnd = false) {
  const raw = {
    id: `raw${nextId++}`,
    direction: 'incoming',
    ended: false,
    isEnded: () => raw.ended,
    terminate: vi.fn(() => {
      if (refuseEnd) throw new Error('the library refused');
      raw.ended = true;
    }),
  };
  return raw;
}
const asSession = (raw: ReturnType<typeof librarySession>) => raw as unknown as RTCSession;

const table = () => new SessionTable(() => ({}) as HTMLAudioElement);

describe('SessionTable', () => {
  it('makes one leg a session, and counts a place for each session not ended', () => {
    const sessions = table();
    const [a, b] = [librarySession(), librarySession()];
    const leg = sessions.legFor(asSession(a));
    expect(sessions.legFor(asSession(a))).toBe(leg);
    sessions.legFor(asSession(b));
    expect(sessions.openCount()).toBe(2);
    b.ended = true;
    expect(sessions.openCount()).toBe(1);
  });

  it('forgets a dropped session at once; an ended one leaves saying whether the phone still knew it', () => {
    const sessions = table();
    const [dropped, ended] = [librarySession(), librarySession()];
    sessions.legFor(asSession(dropped));
    sessions.legFor(asSession(ended));
    sessions.drop(asSession(dropped));
    expect([sessions.isLive(asSession(dropped)), sessions.openCount()]).toEqual([false, 1]);
    expect(sessions.remove(asSession(dropped))).toBe(false);
    expect(sessions.remove(asSession(ended))).toBe(true);
    expect([sessions.isLive(asSession(ended)), sessions.openCount()]).toEqual([false, 0]);
  });

  it('ends every session here when the connection is gone, also past one the library will not end', () => {
    const sessions = table();
    const all = [librarySession(), librarySession(true), librarySession()];
    for (const raw of all) sessions.legFor(asSession(raw));
    all[2]!.ended = true;
    sessions.endEveryHere();
    expect(all.map((raw) => raw.terminate.mock.calls.length)).toEqual([1, 1, 0]);
    expect(all.map((raw) => sessions.isLive(asSession(raw)))).toEqual([false, false, false]);
    expect(sessions.openCount()).toBe(0);
  });
});
