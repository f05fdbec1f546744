// A scripted far-end SIP phone in a browser page, built on JsSIP. Bundled with
// esbuild and driven from Node through window.FE (see far-end/index.mjs).
import JsSIP from 'jssip';

const events = [];
const trace = [];
const calls = new Map();
const subscriptions = new Map();
let ua = null;
let nextCallId = 1;
let nextSubId = 1;
let options = { pcConfig: { iceServers: [] } };
// What to do with an incoming call: manual | answer | early | ring | reject
let incomingPolicy = { mode: 'manual' };
// Directed pickup: the PBX sends the picker's INVITE here with Replaces naming
// one of our ringing outgoing calls. Call-id of that INVITE -> { replaced, replaces }.
const pickups = new Map();
const completedElsewhere = { status_code: 200, reason_phrase: 'Call completed elsewhere' };

function log(type, data = {}) {
  events.push({ seq: events.length, time: Date.now(), type, ...data });
}

function headersOf(message, names) {
  const out = {};
  for (const name of names) {
    if (message?.hasHeader?.(name)) out[name] = message.getHeader(name);
  }
  return out;
}

const interestingHeaders = ['X-Softphone-Pull', 'Referred-By', 'Replaces', 'Reason', 'Alert-Info', 'Call-Info', 'User-Agent'];

function toneStream(frequency = 440) {
  const ctx = new AudioContext();
  const osc = ctx.createOscillator();
  osc.frequency.value = frequency;
  const gain = ctx.createGain();
  gain.gain.value = 0.3;
  const dest = ctx.createMediaStreamDestination();
  osc.connect(gain).connect(dest);
  osc.start();
  return { stream: dest.stream, stop: () => ctx.close() };
}

function attachRemoteAudio(call, pc) {
  call.pc = pc;
  pc.addEventListener('track', (e) => {
    if (!call.audio) {
      call.audio = document.createElement('audio');
      call.audio.autoplay = true;
      document.body.appendChild(call.audio);
    }
    call.audio.srcObject = e.streams[0] ?? new MediaStream([e.track]);
  });
  pc.addEventListener('connectionstatechange', () => log('connection', { id: call.id, state: pc.connectionState }));
}

function track(session, direction, extra = {}) {
  const call = { id: `c${nextCallId++}`, session, direction, state: 'new', ...extra };
  calls.set(call.id, call);
  if (session.connection) attachRemoteAudio(call, session.connection);
  session.on('peerconnection', ({ peerconnection }) => attachRemoteAudio(call, peerconnection));
  session.on('progress', ({ originator, response }) => {
    if (originator === 'remote') {
      call.state = 'progress';
      log('progress', { id: call.id, status: response.status_code, reason: response.reason_phrase, sdp: !!response.body });
    }
  });
  session.on('accepted', () => {
    call.state = 'accepted';
    log('accepted', { id: call.id });
  });
  session.on('confirmed', () => {
    call.state = 'confirmed';
    log('confirmed', { id: call.id });
    if (call.talkMs) setTimeout(() => FE.hangup(call.id), call.talkMs);
  });
  const finish = (type) => ({ originator, cause, message }) => {
    call.state = type;
    cleanup(call);
    log(type, {
      id: call.id,
      originator,
      cause,
      status: message?.status_code ?? null,
      method: message?.method ?? null,
      headers: headersOf(message, ['Reason']),
    });
  };
  session.on('ended', finish('ended'));
  session.on('failed', finish('failed'));
  session.on('hold', ({ originator }) => log('hold', { id: call.id, originator }));
  session.on('unhold', ({ originator }) => log('unhold', { id: call.id, originator }));
  session.on('newDTMF', ({ originator, dtmf }) => {
    if (originator === 'remote') log('dtmf', { id: call.id, tone: dtmf.tone, duration: dtmf.duration });
  });
  session.on('newInfo', ({ originator, info }) => {
    if (originator === 'remote') log('info', { id: call.id, contentType: info.contentType, body: info.body });
  });
  session.on('reinvite', ({ request }) => log('reinvite', { id: call.id, sdp: request.body }));
  session.on('refer', ({ request, accept }) => {
    log('refer', { id: call.id, referTo: request.getHeader('Refer-To'), headers: headersOf(request, ['Referred-By']) });
    // like most phones, name the transferor in the new INVITE (RFC 3892)
    const referredBy = request.getHeader('Referred-By') ?? `<${request.from.uri}>`;
    accept((newSession) => trackTransferred(newSession, call.id), {
      ...mediaOptions(),
      extraHeaders: [`Referred-By: ${referredBy}`],
    });
  });
  session.on('replaces', ({ request, accept }) => {
    log('replaces', { id: call.id, headers: headersOf(request, ['Replaces']) });
    accept((newSession) => {
      const replacing = track(newSession, 'incoming', { replaces: call.id });
      replacing.autoAnswer = true;
    });
  });
  return call;
}

function trackTransferred(session, fromId) {
  const call = track(session, 'outgoing', { referredFrom: fromId });
  log('transfer-call', { id: call.id, from: fromId });
}

function cleanup(call) {
  call.tone?.stop();
  call.tone = null;
  call.audio?.remove();
}

function mediaOptions() {
  return { mediaConstraints: { audio: true, video: false }, pcConfig: options.pcConfig, sessionTimersExpires: 600 };
}

function onIncoming(session, request) {
  const call = calls.get(findId(session)) ?? track(session, 'incoming');
  const pickup = pickups.get(request.call_id);
  pickups.delete(request.call_id);
  log('incoming', {
    id: call.id,
    from: session.remote_identity.uri.user,
    fromName: session.remote_identity.display_name ?? '',
    to: request.to.uri.user,
    requestUri: request.ruri.toString(),
    headers: { ...headersOf(request, interestingHeaders), ...(pickup && { Replaces: pickup.replaces }) },
    raw: request.data,
  });
  if (pickup) {
    takePickup(call, pickup);
    return;
  }
  if (call.autoAnswer) {
    setTimeout(() => FE.answer(call.id), 0);
    return;
  }
  const p = incomingPolicy;
  call.talkMs = p.talkMs;
  const later = (fn, ms) => setTimeout(() => call.state !== 'ended' && call.state !== 'failed' && fn(), ms ?? 0);
  if (p.mode === 'answer') later(() => FE.answer(call.id), p.delayMs);
  else if (p.mode === 'early') {
    later(() => {
      FE.early(call.id, p.frequency);
      if (p.answerAfterMs !== undefined) later(() => FE.accept(call.id), p.answerAfterMs);
    }, p.delayMs);
  } else if (p.mode === 'reject') later(() => FE.reject(call.id, p.status ?? 486), p.delayMs);
  else if (p.mode === 'ring' && p.hangupAfterMs !== undefined) later(() => FE.reject(call.id, 480), p.hangupAfterMs);
}

// JsSIP refuses an INVITE with Replaces for its own early dialog (403), so an
// INVITE replacing one of our ringing outgoing calls reaches it as a plain new
// call, which onIncoming answers.
function ringingCallReplacedBy(request) {
  if (request.method !== 'INVITE' || request.to_tag || !request.hasHeader('replaces')) return null;
  const { call_id: callId, from_tag: fromTag } = request.replaces ?? {};
  for (const call of calls.values()) {
    const { session } = call;
    if (call.direction === 'outgoing' && session.isInProgress() && session.id === `${callId}${fromTag}`) return call;
  }
  return null;
}

function receivePickups(ua) {
  const receive = ua.receiveRequest.bind(ua);
  ua.receiveRequest = (request) => {
    const replaced = ringingCallReplacedBy(request);
    if (replaced) {
      pickups.set(request.call_id, { replaced: replaced.id, replaces: request.getHeader('replaces') });
      delete request.headers.Replaces;
      delete request.replaces;
    }
    receive(request);
  };
}

// Answers the picker at once; once that is accepted the first INVITE is
// cancelled, so the phone ringing there learns that the call was completed elsewhere.
function takePickup(call, { replaced, replaces }) {
  call.replaces = replaced;
  call.talkMs = callOf(replaced).talkMs;
  log('picked-up', { id: replaced, by: call.id, replaces });
  call.session.on('accepted', () => {
    const first = callOf(replaced).session;
    if (!first.isEnded()) first.terminate(completedElsewhere);
  });
  FE.answer(call.id);
}

function findId(session) {
  for (const [id, c] of calls) if (c.session === session) return id;
  return undefined;
}

function callOf(id) {
  const call = calls.get(id);
  if (!call) throw new Error(`no call ${id}`);
  return call;
}

function wrapSocket(socket) {
  const send = socket.send.bind(socket);
  socket.send = (message) => {
    trace.push({ time: Date.now(), dir: 'out', text: message });
    return send(message);
  };
  const onMessage = socket._onMessage.bind(socket);
  socket._onMessage = (event) => {
    trace.push({ time: Date.now(), dir: 'in', text: String(event.data) });
    return onMessage(event);
  };
  return socket;
}

const FE = {
  events,
  trace,

  start({ wsUrl, number, domain, password, displayName, pcConfig }) {
    options = { pcConfig: pcConfig ?? { iceServers: [] } };
    const socket = wrapSocket(new JsSIP.WebSocketInterface(wsUrl));
    ua = new JsSIP.UA({
      sockets: [socket],
      uri: `sip:${number}@${domain}`,
      password,
      display_name: displayName || undefined,
      register: true,
      session_timers: false,
      connection_recovery_min_interval: 1,
      connection_recovery_max_interval: 4,
      user_agent: 'testbed-far-end (JsSIP)',
    });
    ua.on('registered', () => log('registered'));
    ua.on('unregistered', () => log('unregistered'));
    ua.on('registrationFailed', ({ cause, response }) =>
      log('registrationFailed', { cause, status: response?.status_code ?? null }));
    ua.on('disconnected', () => log('disconnected'));
    ua.on('newRTCSession', ({ originator, session, request }) => {
      if (originator === 'remote') onIncoming(session, request);
    });
    receivePickups(ua);
    ua.start();
  },

  setIncoming(policy) {
    incomingPolicy = { ...policy };
  },

  call(target, { headers = [], pcConfig, talkMs } = {}) {
    const uri = target.includes('@') ? target : `sip:${target}@${ua.configuration.uri.host}`;
    let call;
    const session = ua.call(uri, {
      ...mediaOptions(),
      ...(pcConfig ? { pcConfig } : {}),
      extraHeaders: headers,
      eventHandlers: {},
    });
    call = calls.get(findId(session)) ?? track(session, 'outgoing', { target, talkMs });
    log('calling', { id: call.id, target });
    return call.id;
  },

  answer(id) {
    const call = callOf(id);
    if (call.early) return FE.accept(id);
    call.session.answer(mediaOptions());
  },

  // 183 Session Progress with SDP, sending a tone, without answering yet.
  early(id, frequency = 440) {
    const call = callOf(id);
    const request = call.session._request;
    const reply = request.reply.bind(request);
    call.tone = toneStream(frequency);
    call.early = { pending: null };
    request.reply = (code, reason, extraHeaders, body, onSuccess, onFailure) => {
      if (code === 200 && call.early && !call.early.release) {
        call.early.pending = [code, reason, extraHeaders, body, onSuccess, onFailure];
        log('early', { id });
        return reply(183, 'Session Progress', extraHeaders, body);
      }
      return reply(code, reason, extraHeaders, body, onSuccess, onFailure);
    };
    call.session.answer({ ...mediaOptions(), mediaStream: call.tone.stream });
  },

  // Turns early media into an answered call (200 with the same SDP).
  async accept(id) {
    const call = callOf(id);
    if (!call.early) return FE.answer(id);
    const deadline = Date.now() + 5000;
    while (!call.early.pending && Date.now() < deadline) await new Promise((r) => setTimeout(r, 20));
    if (!call.early.pending) throw new Error('early answer not sent');
    call.early.release = true;
    const [code, reason, extraHeaders, body, onSuccess, onFailure] = call.early.pending;
    call.session._request.reply(code, reason, extraHeaders, body, onSuccess, onFailure);
  },

  reject(id, status = 486) {
    callOf(id).session.terminate({ status_code: status });
  },

  hangup(id) {
    const call = callOf(id);
    if (!call.session.isEnded()) call.session.terminate();
  },

  hold(id) {
    callOf(id).session.hold();
  },

  unhold(id) {
    callOf(id).session.unhold();
  },

  dtmf(id, tones, transportType = 'INFO') {
    callOf(id).session.sendDTMF(tones, { transportType, duration: 160, interToneGap: 200 });
  },

  // Blind transfer to a number, or attended transfer to the far end of another call.
  refer(id, target) {
    const call = callOf(id);
    const notify = ({ status_line }) =>
      log('refer-notify', { id, status: Number(status_line.status_code), reason: status_line.reason_phrase });
    const handlers = {
      requestSucceeded: () => log('refer-accepted', { id }),
      requestFailed: ({ response }) => log('refer-rejected', { id, status: response?.status_code ?? null }),
      trying: notify,
      progress: notify,
      accepted: notify,
      failed: notify,
    };
    if (calls.has(target)) call.session.refer(callOf(target).session.remote_identity.uri, {
      replaces: callOf(target).session,
      eventHandlers: handlers,
    });
    else call.session.refer(target.includes('@') ? target : `sip:${target}@${ua.configuration.uri.host}`, {
      eventHandlers: handlers,
    });
  },

  subscribeDialog(target, expires = 600) {
    const subId = `s${nextSubId++}`;
    const uri = target.includes('@') ? target : `sip:${target}@${ua.configuration.uri.host}`;
    const sub = ua.subscribe(uri, 'dialog', 'application/dialog-info+xml', { expires });
    subscriptions.set(subId, sub);
    sub.on('notify', (isFinal, request, body, contentType) => {
      const states = [...(body ?? '').matchAll(/<state[^>]*>\s*([a-zA-Z]+)\s*<\/state>/g)].map((m) => m[1].toLowerCase());
      const dialogs = [...(body ?? '').matchAll(/<dialog\s[^>]*>[\s\S]*?<\/dialog>/g)].map((m) => ({
        callId: /call-id="([^"]*)"/.exec(m[0])?.[1] ?? null,
        direction: /direction="([^"]*)"/.exec(m[0])?.[1] ?? null,
        state: /<state[^>]*>\s*([a-zA-Z]+)/.exec(m[0])?.[1]?.toLowerCase() ?? null,
      }));
      log('dialog-notify', { sub: subId, target, isFinal, contentType: contentType ?? null, states, dialogs, body: body ?? '' });
    });
    sub.on('terminated', (code, reason) => log('dialog-terminated', { sub: subId, code, reason: reason ?? null }));
    sub.on('accepted', () => log('dialog-accepted', { sub: subId }));
    sub.subscribe();
    return subId;
  },

  unsubscribe(subId) {
    subscriptions.get(subId)?.terminate();
    subscriptions.delete(subId);
  },

  async stats(id) {
    const call = callOf(id);
    const out = { connectionState: call.pc?.connectionState ?? 'none', packetsReceived: 0, packetsSent: 0, totalAudioEnergy: 0 };
    if (!call.pc) return out;
    const report = await call.pc.getStats();
    let pairId;
    report.forEach((s) => {
      if (s.type === 'inbound-rtp' && s.kind === 'audio') {
        out.packetsReceived += s.packetsReceived ?? 0;
        out.totalAudioEnergy += s.totalAudioEnergy ?? 0;
      }
      if (s.type === 'outbound-rtp' && s.kind === 'audio') out.packetsSent += s.packetsSent ?? 0;
      if (s.type === 'transport' && s.selectedCandidatePairId) pairId = s.selectedCandidatePairId;
    });
    const pair = pairId && report.get(pairId);
    if (pair) {
      const local = report.get(pair.localCandidateId);
      const remote = report.get(pair.remoteCandidateId);
      out.pair = {
        local: local && { type: local.candidateType, address: local.address, port: local.port },
        remote: remote && { type: remote.candidateType, address: remote.address, port: remote.port },
      };
    }
    return out;
  },

  calls() {
    return [...calls.values()].map(({ id, direction, state, target, referredFrom, replaces }) => ({
      id, direction, state, target, referredFrom, replaces,
    }));
  },

  stop() {
    for (const sub of subscriptions.values()) sub.terminate();
    for (const call of calls.values()) if (!call.session.isEnded()) call.session.terminate();
    ua?.stop();
  },
};

window.FE = FE;
