// Test colleagues for trying the program by hand: desk phones that answer (one
// with early media, one slowly enough to be picked up), a colleague who rings
// you now and then, one who calls a slow desk phone so you can pick it up, and
// callers waiting in queues who come back after a pulled call ends.
import { launchFarEnds } from './far-end/index.mjs';

const second = 1000;

export async function startColleagues(testbed, { ringEveryMs = 120 * second, pickupEveryMs = 180 * second } = {}) {
  const [you, bjarni, gudrun, dadi] = testbed.users.staff;
  const farEnds = await launchFarEnds(testbed, { relayOnly: Boolean(testbed.urls.turn) });
  const timers = new Set();
  let stopped = false;
  const report = (e) => stopped || console.error(`test colleagues: ${e.message}`);
  const later = (fn, ms) => {
    const t = setTimeout(() => {
      timers.delete(t);
      if (!stopped) fn().catch(report);
    }, ms);
    timers.add(t);
  };
  const talk = 5 * 60 * second;

  const phones = {};
  const plan = [
    [you.extension, { mode: 'answer', delayMs: 2 * second, talkMs: talk }, `${you.extension} (your desk phone) answers after 2 s`],
    [bjarni.extension, { mode: 'answer', delayMs: 2 * second, talkMs: talk }, `${bjarni.extension} ${bjarni.name} answers after 2 s`],
    [gudrun.extension, { mode: 'early', delayMs: 1 * second, answerAfterMs: 4 * second, talkMs: talk },
      `${gudrun.extension} ${gudrun.name} plays early media (183 + tone) for 4 s, then answers`],
    [dadi.extension, { mode: 'answer', delayMs: 25 * second, talkMs: 20 * second },
      `${dadi.extension} ${dadi.name} rings 25 s before answering (pick it up with **${dadi.extension})`],
    [bjarni.softphone, { mode: 'answer', delayMs: 1 * second, talkMs: talk }, null],
    [gudrun.softphone, { mode: 'answer', delayMs: 1 * second, talkMs: talk }, null],
    [dadi.softphone, { mode: 'reject', delayMs: 3 * second, status: 486 }, `${dadi.softphone} ${dadi.name} (softphone) is busy`],
  ];
  const registered = await Promise.all(plan.map(([number, incoming]) => farEnds.register(number, { incoming })));
  plan.forEach(([number], i) => (phones[number] = registered[i]));

  // Ends call `id` of `phone` if it is still going after `ms`.
  async function endWithin(phone, id, ms) {
    const done = (e) => e.id === id && (e.type === 'ended' || e.type === 'failed');
    const deadline = Date.now() + ms;
    while (!stopped && Date.now() < deadline) {
      if ((await phone.events()).some(done)) return;
      await new Promise((r) => setTimeout(r, 500));
    }
    if (!stopped) await phone.hangup(id).catch(() => {});
  }

  const ringer = phones[bjarni.softphone];
  async function ringYou() {
    const id = await ringer.call(you.softphone, { talkMs: 30 * second });
    later(ringYou, ringEveryMs);
    const answered = await ringer.waitFor('confirmed', { id }, { timeoutMs: 25 * second }).catch(() => null);
    if (!answered) await ringer.hangup(id).catch(() => {});
  }
  later(ringYou, 20 * second);

  const caller = phones[gudrun.softphone];
  async function callSlowDesk() {
    const id = await caller.call(dadi.extension, { talkMs: 15 * second });
    later(callSlowDesk, pickupEveryMs);
    await endWithin(caller, id, 60 * second);
  }
  later(callSlowDesk, 60 * second);

  const waiting = [
    [testbed.users.callers[0], testbed.users.queues[0]?.queue],
    [testbed.users.callers[1], testbed.users.queues[1]?.queue ?? testbed.users.queues[0]?.queue],
    [testbed.users.callers[2], testbed.users.queues[0]?.queue],
  ].filter(([c, q]) => c && q !== undefined);
  async function enqueue(callerUser, queue, phone, waitedSeconds = 0) {
    const entry = phone.waitInQueue(testbed, queue, { name: callerUser.name, waitedSeconds });
    const id = await entry.pulled;
    await endWithin(phone, id, 10 * 60 * second);
    later(() => enqueue(callerUser, queue, phone), 30 * second);
  }
  const callers = await Promise.all(waiting.map(([callerUser]) => farEnds.register(callerUser.number)));
  waiting.forEach(([callerUser, queue], i) => enqueue(callerUser, queue, callers[i], 40 + 75 * i).catch(report));

  return {
    describe: () => [
      ...plan.filter(([, , text]) => text).map(([, , text]) => text),
      `${bjarni.softphone} ${bjarni.name} calls you every ${ringEveryMs / second} s (first after 20 s)`,
      `${gudrun.softphone} ${gudrun.name} calls ${dadi.extension} every ${pickupEveryMs / second} s (first after 60 s)`,
      ...waiting.map(([c, q]) => `${c.number} ${c.name || '(no name)'} waits in queue ${q}; back 30 s after a pulled call ends`),
    ],
    async stop() {
      stopped = true;
      for (const t of timers) clearTimeout(t);
      timers.clear();
      testbed.queues.clearCalls();
      await farEnds.close();
    },
  };
}
