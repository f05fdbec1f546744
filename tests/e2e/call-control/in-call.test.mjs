// Early media and ringback, hold, mute and DTMF of the real Phone, through the test PBX with sip.js far ends.
// Media is judged by what arrives (getStats and the received stream), never by SIP state alone.
import assert from 'node:assert/strict';
import { after, afterEach, before, test } from 'node:test';
import { sleep, startSignedInBed, until } from '../support/phone-harness.mjs';

let bed;
let phone;
let far;

before(async () => {
  bed = await startSignedInBed({ farEnds: { bjarni: '1102' } });
  phone = bed.phone;
  far = bed.far.bjarni;
});

after(async () => {
  await bed?.close();
});

afterEach(async () => {
  await phone.settle();
  await far.setIncoming({ mode: 'manual' });
});

/** Energy the far end received on a call over `ms` (its playback element is not muted, so the statistic counts),
 *  counted from `settleMs` on, once audio sent before then has been played out of its jitter buffer. */
async function farHeard(id, ms = 1500, settleMs = 0) {
  await sleep(settleMs);
  const before = await far.stats(id);
  await sleep(ms);
  const after = await far.stats(id);
  return {
    energy: after.totalAudioEnergy - before.totalAudioEnergy,
    packets: after.packetsReceived - before.packetsReceived,
  };
}

/** Inbound packets of the phone's main call over `ms`. */
async function phonePackets(ms = 1000) {
  const before = await phone.media();
  await sleep(ms);
  const after = await phone.media();
  return after.packetsReceived - before.packetsReceived;
}

/** Places a call to the far end, which answers; yields the far end's id of it once audio flows both ways. */
async function activeCall() {
  const since = await far.nextSeq();
  await far.setIncoming({ mode: 'answer' });
  await phone.do('call', '1102');
  const incoming = await far.waitForIncoming({ since });
  await phone.waitState('active', (s) => s.call === 'active');
  await far.expectAudio(incoming.id);
  assert.ok((await phone.heard()) > 1e-4, 'the phone hears the far end');
  return { id: incoming.id, since };
}

/** Ringback values from the published records since `from`, each with the time it was read (ms since `t0`). */
async function watchRingback(ms, t0) {
  const seen = [];
  const deadline = Date.now() + ms;
  while (Date.now() < deadline) {
    const { ringback } = await phone.state();
    if (seen.at(-1)?.ringback !== ringback) seen.push({ ringback, at: Date.now() - t0 });
    await sleep(50);
  }
  return seen;
}

test('a far end answering 183 with a tone: the tone is heard and no ringback is asked for', async () => {
  const since = await far.nextSeq();
  await far.setIncoming({ mode: 'early', frequency: 425 });
  await phone.do('call', '1102');
  const early = await far.waitFor('early', {}, { since });
  assert.equal((await phone.state()).call, 'dialing');
  assert.ok((await phone.heard('main', 1000)) > 1e-3, 'the early media is heard before the answer');
  // The far end rings (a bare 180) before its 183, so the phone may ask for ringback until the tone reaches it.
  await phone.waitState('ringback off once the tone plays', (s) => !s.ringback, 3000);
  const from = (await phone.states()).length;
  await sleep(3000);
  const states = (await phone.states()).slice(from);
  assert.ok(states.every((s) => !s.ringback), `no ringback while the early media plays: ${JSON.stringify(states)}`);
  assert.equal((await phone.state()).call, 'dialing');
  await far.accept(early.id);
  await phone.waitState('active', (s) => s.call === 'active' && !s.ringback);
});

test('a bare 180 asks for ringback at once, and it lasts until the answer', async () => {
  const since = await far.nextSeq();
  await phone.do('call', '1102');
  const incoming = await far.waitForIncoming({ since });
  const t0 = Date.now();
  await phone.waitState('ringback', (s) => s.ringback, 1500);
  const seen = await watchRingback(2500, t0);
  assert.deepEqual(seen.map((s) => s.ringback), [true]);
  await far.answer(incoming.id);
  await phone.waitState('answered, ringback off', (s) => s.call === 'active' && !s.ringback);
});

test('silent early media asks for ringback 2.5 s after it began', async () => {
  const since = await far.nextSeq();
  await far.setIncoming({ mode: 'early', frequency: 0 });
  await phone.do('call', '1102');
  const early = await far.waitFor('early', {}, { since });
  const t0 = early.time;
  await phone.waitState('ringback off at the 183', (s) => !s.ringback, 2000);
  const seen = await watchRingback(4000, t0);
  const on = seen.find((s) => s.ringback);
  assert.ok(on && on.at >= 2000 && on.at <= 4000, `ringback after about 2.5 s: ${JSON.stringify(seen)}`);
  assert.ok(seen.filter((s) => s.ringback).length === 1 && seen.at(-1).ringback, JSON.stringify(seen));
  await phone.do('hangup');
});

test('hold and resume change the SDP direction and stop and restart the audio', async () => {
  const { id, since } = await activeCall();
  await phone.do('toggleHold');
  assert.deepEqual(await phone.state().then((s) => [s.held, s.problem]), [true, undefined]);
  const hold = await far.waitFor('reinvite', { id }, { since });
  assert.match(hold.sdp, /^a=sendonly\r?$/m);
  assert.ok((await phonePackets()) <= 2, 'the far end sends nothing to a held call');
  const held = await farHeard(id);
  assert.ok(held.energy < 0.002, `the far end hears nothing while held: ${JSON.stringify(held)}`);

  const resumeSince = await far.nextSeq();
  await phone.do('toggleHold');
  assert.equal((await phone.state()).held, false);
  const resume = await far.waitFor('reinvite', { id }, { since: resumeSince });
  assert.match(resume.sdp, /^a=sendrecv\r?$/m);
  assert.ok((await phonePackets()) >= 20, 'the far end sends again');
  const resumed = await farHeard(id);
  assert.ok(resumed.energy > 0.01, `the far end hears the phone again: ${JSON.stringify(resumed)}`);
});

test('mute stops the audio the far end receives, and unmute brings it back', async () => {
  const { id } = await activeCall();
  const talking = await farHeard(id);
  assert.ok(talking.energy > 0.01, `heard before the mute: ${JSON.stringify(talking)}`);
  await phone.do('toggleMute');
  await phone.waitState('muted', (s) => s.muted);
  // Audio sent just before the mute still reaches the far end's ear for a few hundred ms (longer under load):
  // the window starts after it. The stream goes on (a mute is not a hold), carrying silence.
  const muted = await farHeard(id, 1500, 1000);
  assert.ok(muted.packets >= 20, `the stream goes on while muted: ${JSON.stringify(muted)}`);
  assert.ok(muted.energy < talking.energy / 1000, `nothing heard while muted: ${JSON.stringify({ talking, muted })}`);
  assert.ok((await phone.heard()) > 1e-4, 'the phone still hears the far end');
  await phone.do('toggleMute');
  assert.equal((await phone.state()).muted, false);
  const unmuted = await farHeard(id);
  assert.ok(unmuted.energy > 0.01, `heard again: ${JSON.stringify(unmuted)}`);
});

test('DTMF arrives at the far end as INFO with the exact body; a key the library refuses sends nothing', async () => {
  await activeCall();
  const traceFrom = (await far.trace()).length;
  for (const key of ['5', '#', '9']) await phone.do('sendDtmf', key);
  const infosSince = async () =>
    (await far.trace()).slice(traceFrom).filter((m) => m.dir === 'in' && m.text.startsWith('INFO '));
  const bodies = (list) =>
    list.map((m) => [/^Content-Type:\s*(.*?)\r?$/im.exec(m.text)?.[1], m.text.slice(m.text.indexOf('\r\n\r\n') + 4)]);
  const relayed = (keys) => keys.map((key) => ['application/dtmf-relay', `Signal=${key}\r\nDuration=2000`]);
  const infos = await until('three INFOs', infosSince, (list) => list.length >= 3);
  assert.deepEqual(bodies(infos), relayed(['5', '#', '9']));
  await phone.do('sendDtmf', 'E');
  assert.equal((await phone.state()).error, 'Ekki takki á takkaborði: E');
  // A key sent after it arrives in its order: whatever the refused key sent would have come before it.
  await phone.do('sendDtmf', '1');
  const after = await until('the INFO of the key after', infosSince, (list) => list.length >= 4);
  assert.deepEqual(bodies(after), relayed(['5', '#', '9', '1']));
});

test('a far end that refuses the re-INVITE gives hold-failed and the call goes on', async () => {
  const { id, since } = await activeCall();
  // The far end cannot take the new offer: it answers the re-INVITE 488.
  await far.page.evaluate(() => {
    const real = RTCPeerConnection.prototype.setRemoteDescription;
    RTCPeerConnection.prototype.setRemoteDescription = function refuseOnce() {
      RTCPeerConnection.prototype.setRemoteDescription = real;
      return Promise.reject(new Error('offer refused by the test'));
    };
  });
  await phone.do('toggleHold');
  await far.waitFor('reinvite', { id }, { since });
  assert.deepEqual(await phone.state().then((s) => [s.call, s.held, s.problem]), ['active', false, 'hold-failed']);
  assert.ok((await phonePackets()) >= 20, 'the call still carries audio');
});
