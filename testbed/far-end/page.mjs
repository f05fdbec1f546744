// A scripted far-end SIP phone in a browser page, built on sip.js: a SIP stack of its own, independent of the
// program's (JsSIP), so the end-to-end tests check the program against another implementation. Bundled with
// esbuild and driven from Node through window.FE (see far-end/index.mjs).
import {
  Invitation,
  Inviter,
  Registerer,
  RegistererState,
  SessionState,
  SIPExtension,
  Subscriber,
  SubscriptionState,
  UserAgent,
  Web,
} from 'sip.js';

const events = [];
const trace = [];
const calls = new Map();
const subscriptions = new Map();
let ua = null;
let registerer = null;
let domain = '';
let nextCallId = 1;
let nextSubId = 1;
let pcConfig = { iceServers: [] };
// What to do with an incoming call: manual | answer | early | ring | reject
let incomingPolicy = { mode: 'manual' };
// Directed pickup: the PBX sends the picker's INVITE here with Replaces naming one of our ringing outgoing calls.
// Call-ID of that INVITE -> { replaced, replaces }.
const pickups = new Map();
const media = { constraints: { audio: true, video: false } };

function log(type, data = {}) {
  events.push({ seq: events.length, time: Date.now(), type, ...data });
}

const interestingHeaders = ['X-Softphone-Pull', 'Referred-By', 'Replaces', 'Reason', 'Alert-Info', 'Call-Info', 'User-Agent'];

function headersOf(message, names) {
  const out = {};
  for (const name of names) {
    const value = message?.getHeader?.(name);
    if (value !== undefined) out[name] = value;
  }
  return out;
}

/** A header of a raw SIP message text (first value), or undefined. */
function rawHeader(text, name, short) {
  const pattern = new RegExp(`^(?:${name}${short ? `|${short}` : ''})\\s*:\\s*(.*?)\\r?$`, 'im');
  return pattern.exec(text.split('\r\n\r\n')[0])?.[1];
}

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

const sipUriOf = (target) => (target.includes('@') ? target : `sip:${target}@${domain}`);

function callOf(id) {
  const call = calls.get(id);
  if (!call) throw new Error(`no call ${id}`);
  return call;
}

const callBySession = (session) => [...calls.values()].find((call) => call.session === session);
const callByCallId = (callId) => [...calls.values()].find((call) => call.callId === callId);

// Media: a call with a tone sends the tone instead of the fake microphone; received audio plays in its own element.
function descriptionHandlerFactory(session, options) {
  const streams = (constraints) => {
    const call = callBySession(session);
    return call?.tone ? Promise.resolve(call.tone.stream) : navigator.mediaDevices.getUserMedia(constraints);
  };
  return Web.defaultSessionDescriptionHandlerFactory(streams)(session, options);
}

function attachMedia(call, handler) {
  const pc = handler.peerConnection;
  if (!pc || call.pc === pc) return;
  call.pc = pc;
  call.audio ??= document.createElement('audio');
  call.audio.autoplay = true;
  document.body.appendChild(call.audio);
  call.audio.srcObject = handler.remoteMediaStream;
  pc.addEventListener('connectionstatechange', () => log('connection', { id: call.id, state: pc.connectionState }));
}

function track(session, direction, extra = {}) {
  /** @type {Record<string, any>} */
  const call = {
    id: `c${nextCallId++}`,
    session,
    direction,
    state: 'new',
    callId: session.request.callId,
    established: false,
    ...extra,
  };
  calls.set(call.id, call);
  session.delegate = {
    onSessionDescriptionHandler: (handler) => attachMedia(call, handler),
    onInfo: (info) => receiveInfo(call, info),
    onRefer: (referral) => receiveRefer(call, referral),
  };
  session.stateChange.addListener((state) => {
    if (state === SessionState.Established) {
      call.established = true;
      call.state = 'confirmed';
      log('accepted', { id: call.id });
      log('confirmed', { id: call.id });
      if (call.talkMs) setTimeout(() => FE.hangup(call.id), call.talkMs);
    } else if (state === SessionState.Terminated) finish(call);
  });
  return call;
}

// How the call ended, from what crossed the wire: a BYE, CANCEL or final response from the far end, or our own.
function finish(call) {
  const type = call.established ? 'ended' : 'failed';
  call.state = type;
  call.tone?.stop();
  call.tone = null;
  call.audio?.remove();
  const theirs = call.endedBy;
  log(type, {
    id: call.id,
    originator: theirs ? 'remote' : 'local',
    cause: theirs?.cause ?? null,
    status: theirs?.status ?? call.localStatus ?? null,
    method: theirs?.method ?? null,
    headers: theirs?.reason ? { Reason: theirs.reason } : {},
  });
}

function receiveInfo(call, info) {
  const { body } = info.request;
  const contentType = info.request.getHeader('Content-Type') ?? '';
  log('info', { id: call.id, contentType, body });
  const tone = /^Signal\s*=\s*([0-9A-D#*])/im.exec(body ?? '')?.[1];
  if (/dtmf-relay/i.test(contentType) && tone) log('dtmf', { id: call.id, tone, duration: null });
  info.accept();
}

// A REFER from the far end, followed as a desk phone does: the new call names the transferor (RFC 3892), every
// answer to it goes back to the transferor as a NOTIFY (sip.js sends those), and once the target answers the
// transferor's call is ended here with a BYE. A transfer that fails leaves that call as it was. With Replaces the
// target's phone ends its own call with the transferor when this call replaces it.
function receiveRefer(call, referral) {
  const referredBy = referral.request.getHeader('Referred-By') ?? `<${referral.request.from.uri}>`;
  log('refer', { id: call.id, referTo: referral.request.getHeader('Refer-To'), headers: headersOf(referral.request, ['Referred-By']) });
  referral.accept().then(() => {
    const inviter = referral.makeInviter({
      extraHeaders: [`Referred-By: ${referredBy}`],
      sessionDescriptionHandlerOptions: media,
    });
    const moved = track(inviter, 'outgoing', { referredFrom: call.id });
    log('transfer-call', { id: moved.id, from: call.id });
    inviter.stateChange.addListener((state) => {
      if (state === SessionState.Established) FE.hangup(call.id);
    });
    invite(moved);
  });
}

// Messages seen on the wire, for what the library does not report: re-INVITEs (hold, resume), BYE, CANCEL, final
// responses; and the pickup convention (an INVITE replacing one of our ringing calls is taken as a new call).
function inspectIncoming(text) {
  const firstLine = text.slice(0, text.indexOf('\r\n'));
  const callId = rawHeader(text, 'Call-ID', 'i');
  const call = callId && callByCallId(callId);
  const method = firstLine.split(' ')[0];
  if (firstLine.startsWith('SIP/2.0 ')) {
    const status = Number(firstLine.split(' ')[1]);
    const cseq = rawHeader(text, 'CSeq') ?? '';
    const challenge = status === 401 || status === 407;
    if (call && / INVITE$/.test(cseq) && status >= 300 && !challenge && !call.established && !call.cancelled) {
      call.endedBy = { status, method: null, cause: firstLine.split(' ').slice(2).join(' ') };
    }
    return text;
  }
  const hasToTag = /;tag=/.test(rawHeader(text, 'To', 't') ?? '');
  if (method === 'INVITE' && hasToTag && call) {
    const sdp = text.split('\r\n\r\n').slice(1).join('\r\n\r\n');
    log('reinvite', { id: call.id, sdp });
    const held = /a=(sendonly|inactive)/.test(sdp);
    if (held !== !!call.remoteHeld) log(held ? 'hold' : 'unhold', { id: call.id, originator: 'remote' });
    call.remoteHeld = held;
  } else if (method === 'BYE' && call) {
    call.endedBy = { method: 'BYE', cause: 'Terminated' };
  } else if (method === 'CANCEL' && call) {
    call.endedBy = { method: 'CANCEL', cause: 'Canceled', reason: rawHeader(text, 'Reason') };
  } else if (method === 'INVITE' && !hasToTag) {
    return takeReplacedRinging(text);
  }
  return text;
}

// sip.js refuses an INVITE with Replaces for its own early dialog (481), so such an INVITE reaches the page as a
// plain new call, which onIncoming answers.
function takeReplacedRinging(text) {
  const replaces = rawHeader(text, 'Replaces');
  if (!replaces) return text;
  const [replacedCallId] = replaces.split(';');
  const fromTag = /;\s*from-tag=([^;\s]+)/i.exec(replaces)?.[1];
  const ringing = [...calls.values()].find(
    (call) => call.direction === 'outgoing' && !call.established && call.callId === replacedCallId.trim() &&
      call.session.request.fromTag === fromTag,
  );
  if (!ringing) return text;
  pickups.set(rawHeader(text, 'Call-ID', 'i'), { replaced: ringing.id, replaces });
  return text.replace(/^Replaces\s*:.*\r\n/im, '');
}

function onIncoming(invitation) {
  const call = track(invitation, 'incoming');
  const { request } = invitation;
  const pickup = pickups.get(request.callId);
  pickups.delete(request.callId);
  const replaced = invitation._replacee && callBySession(invitation._replacee);
  log('incoming', {
    id: call.id,
    from: invitation.remoteIdentity.uri.user,
    fromName: invitation.remoteIdentity.displayName ?? '',
    to: request.to.uri.user,
    requestUri: request.ruri.toString(),
    headers: { ...headersOf(request, interestingHeaders), ...(pickup && { Replaces: pickup.replaces }) },
    raw: request.data,
  });
  if (pickup) return takePickup(call, pickup);
  if (replaced) {
    // An attended transfer names one of our calls: the new call takes its place (sip.js ends the old one).
    log('replaces', { id: replaced.id, headers: headersOf(request, ['Replaces']) });
    call.replaces = replaced.id;
    return FE.answer(call.id);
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

// Answers the picker at once; once that is answered the first INVITE is cancelled, so the phone ringing there
// learns that the call was completed elsewhere.
function takePickup(call, { replaced, replaces }) {
  call.replaces = replaced;
  call.talkMs = callOf(replaced).talkMs;
  log('picked-up', { id: replaced, by: call.id, replaces });
  call.session.stateChange.addListener((state) => {
    const first = callOf(replaced);
    if (state === SessionState.Established && !first.established && first.session.state !== SessionState.Terminated) {
      first.cancelled = true;
      // RFC 3326's text, which sip.js would replace by the standard phrase of the code
      first.session.cancel({ extraHeaders: ['Reason: SIP;cause=200;text="Call completed elsewhere"'] });
    }
  });
  FE.answer(call.id);
}

function invite(call) {
  call.session
    .invite({
      requestDelegate: {
        onProgress: (response) => {
          call.state = 'progress';
          const { statusCode, reasonPhrase, body } = response.message;
          log('progress', { id: call.id, status: statusCode, reason: reasonPhrase, sdp: !!body });
        },
      },
    })
    .catch((error) => log('error', { id: call.id, message: String(error) }));
}

function wrapTransport(transport) {
  const send = transport.send.bind(transport);
  transport.send = (message) => {
    trace.push({ time: Date.now(), dir: 'out', text: message });
    return send(message);
  };
  const onMessage = transport.onMessage;
  transport.onMessage = (message) => {
    trace.push({ time: Date.now(), dir: 'in', text: message });
    onMessage(inspectIncoming(message));
  };
}

function parseDialogNotify(body) {
  const states = [...body.matchAll(/<state[^>]*>\s*([a-zA-Z]+)\s*<\/state>/g)].map((m) => m[1].toLowerCase());
  const dialogs = [...body.matchAll(/<dialog\s[^>]*>[\s\S]*?<\/dialog>/g)].map((m) => ({
    callId: /call-id="([^"]*)"/.exec(m[0])?.[1] ?? null,
    direction: /direction="([^"]*)"/.exec(m[0])?.[1] ?? null,
    state: /<state[^>]*>\s*([a-zA-Z]+)/.exec(m[0])?.[1]?.toLowerCase() ?? null,
  }));
  return { states, dialogs };
}

let stopping = false;

// A registration that fails (a refusal, or a REGISTER that timed out, 408, as after a lost connection) is tried again
// as a desk phone does: after Retry-After when the answer gives one, else after a back-off that doubles from 1 s to
// 16 s, until it registers or the phone stops. A registration that succeeds starts the back-off anew.
/** @type {{ timer: ReturnType<typeof setTimeout> | undefined, delayMs: number }} */
const retry = { timer: undefined, delayMs: 1000 };

function register() {
  if (stopping) return;
  clearTimeout(retry.timer);
  registerer
    .register({
      requestDelegate: {
        onAccept: () => (retry.delayMs = 1000),
        onReject: ({ message }) => {
          log('registrationFailed', { cause: message.reasonPhrase, status: message.statusCode });
          const asked = Number(message.getHeader('Retry-After')?.split(';')[0]);
          registerAgain(Number.isFinite(asked) && asked > 0 ? asked * 1000 : undefined);
        },
      },
    })
    .catch(() => registerAgain());
}

function registerAgain(afterMs) {
  if (stopping) return;
  const delayMs = afterMs ?? retry.delayMs;
  retry.delayMs = Math.min(retry.delayMs * 2, 16000);
  clearTimeout(retry.timer);
  retry.timer = setTimeout(() => {
    // Without a connection the reconnection registers once it is up.
    if (ua.isConnected()) register();
  }, delayMs);
}

// Connects (a refused or lost connection is tried again every second, for a minute) and registers.
function connect(open, attempt = 1) {
  open()
    .then(register)
    .catch(() => {
      if (!stopping && attempt < 60) setTimeout(() => connect(() => ua.reconnect(), attempt + 1), 1000);
    });
}

const FE = {
  events,
  trace,

  start({ wsUrl, number, domain: sipDomain, password, displayName, pcConfig: config }) {
    domain = sipDomain;
    pcConfig = config ?? { iceServers: [] };
    ua = new UserAgent({
      uri: UserAgent.makeURI(`sip:${number}@${domain}`),
      transportOptions: { server: wsUrl, traceSip: false },
      authorizationUsername: number,
      authorizationPassword: password,
      displayName: displayName || undefined,
      userAgentString: 'testbed-far-end (sip.js)',
      logLevel: 'error',
      sipExtensionReplaces: SIPExtension.Supported,
      sessionDescriptionHandlerFactory: descriptionHandlerFactory,
      sessionDescriptionHandlerFactoryOptions: { peerConnectionConfiguration: pcConfig, iceGatheringTimeout: 500 },
      delegate: {
        onInvite: onIncoming,
        onDisconnect: (error) => {
          log('disconnected');
          if (error && !stopping) connect(() => ua.reconnect());
        },
      },
    });
    wrapTransport(ua.transport);
    registerer = new Registerer(ua, { expires: 600 });
    registerer.stateChange.addListener((state) => {
      if (state === RegistererState.Registered) log('registered');
      if (state === RegistererState.Unregistered) log('unregistered');
    });
    connect(() => ua.start());
  },

  setIncoming(policy) {
    incomingPolicy = { ...policy };
  },

  /**
   * @param {string} target
   * @param {{ headers?: string[], talkMs?: number }} [options]
   */
  call(target, { headers = [], talkMs } = {}) {
    const inviter = new Inviter(ua, UserAgent.makeURI(sipUriOf(target)), {
      extraHeaders: headers,
      earlyMedia: true,
      sessionDescriptionHandlerOptions: media,
    });
    const call = track(inviter, 'outgoing', { target, talkMs });
    log('calling', { id: call.id, target });
    invite(call);
    return call.id;
  },

  answer(id) {
    const call = callOf(id);
    if (call.early) return FE.accept(id);
    return call.session.accept({ sessionDescriptionHandlerOptions: media });
  },

  // 183 Session Progress with SDP, sending a tone, without answering yet.
  early(id, frequency = 440) {
    const call = callOf(id);
    call.tone = toneStream(frequency);
    call.early = true;
    log('early', { id });
    return call.session.progress({ statusCode: 183 });
  },

  // Turns early media into an answered call (200 with the same SDP).
  accept(id) {
    const call = callOf(id);
    return call.session.accept();
  },

  reject(id, status = 486) {
    const call = callOf(id);
    call.localStatus = status;
    if (call.session instanceof Invitation && call.session.state === SessionState.Initial) {
      return call.session.reject({ statusCode: status });
    }
    return FE.hangup(id);
  },

  hangup(id) {
    const { session, direction } = callOf(id);
    if (session.state === SessionState.Established) return session.bye();
    if (session.state === SessionState.Terminated || session.state === SessionState.Terminating) return undefined;
    if (direction === 'outgoing') {
      callOf(id).cancelled = true;
      return session.cancel();
    }
    return session.reject({ statusCode: 480 });
  },

  hold(id) {
    return FE.reinvite(id, true);
  },

  unhold(id) {
    return FE.reinvite(id, false);
  },

  reinvite(id, hold) {
    const { session } = callOf(id);
    session.sessionDescriptionHandlerOptionsReInvite = { ...media, hold };
    return session.invite();
  },

  async dtmf(id, tones, transportType = 'INFO') {
    const { session } = callOf(id);
    if (transportType === 'RFC2833') return session.sessionDescriptionHandler.sendDtmf(tones, { duration: 160 });
    for (const tone of tones) {
      const body = { contentDisposition: 'render', contentType: 'application/dtmf-relay', content: `Signal=${tone}\r\nDuration=160` };
      await session.info({ requestOptions: { body } });
      await new Promise((resolve) => setTimeout(resolve, 200));
    }
  },

  // Blind transfer to a number, or attended transfer to the far end of another call (Replaces).
  refer(id, target) {
    const call = callOf(id);
    const referTo = calls.has(target) ? callOf(target).session : UserAgent.makeURI(sipUriOf(target));
    return call.session.refer(referTo, {
      requestDelegate: {
        onAccept: () => log('refer-accepted', { id }),
        onReject: ({ message }) => log('refer-rejected', { id, status: message.statusCode }),
      },
      onNotify: (notification) => {
        notification.accept();
        const line = /^SIP\/2\.0\s+(\d{3})\s*(.*)$/m.exec(notification.request.body ?? '');
        if (line) log('refer-notify', { id, status: Number(line[1]), reason: line[2] });
      },
    });
  },

  subscribeDialog(target, expires = 600) {
    const subId = `s${nextSubId++}`;
    const subscriber = new Subscriber(ua, UserAgent.makeURI(sipUriOf(target)), 'dialog', {
      expires,
      extraHeaders: ['Accept: application/dialog-info+xml'],
    });
    subscriptions.set(subId, subscriber);
    subscriber.delegate = {
      onNotify: (notification) => {
        notification.accept();
        const { request } = notification;
        const body = request.body ?? '';
        const isFinal = /^terminated/i.test(request.getHeader('Subscription-State') ?? '');
        const contentType = request.getHeader('Content-Type') ?? null;
        log('dialog-notify', { sub: subId, target, isFinal, contentType, ...parseDialogNotify(body), body });
      },
    };
    let accepted = false;
    subscriber.stateChange.addListener((state) => {
      if (!accepted && state === SubscriptionState.Subscribed) {
        accepted = true;
        log('dialog-accepted', { sub: subId });
      }
      if (state === SubscriptionState.Terminated) log('dialog-terminated', { sub: subId, code: null, reason: null });
    });
    subscriber.subscribe();
    return subId;
  },

  unsubscribe(subId) {
    subscriptions.get(subId)?.unsubscribe();
    subscriptions.delete(subId);
  },

  // The call's media goes away without a word in SIP, as when the far end's network fails.
  dropMedia(id) {
    callOf(id).pc?.close();
  },

  async stats(id) {
    const call = callOf(id);
    const out = { connectionState: call.pc?.connectionState ?? 'none', packetsReceived: 0, packetsSent: 0, totalAudioEnergy: 0 };
    if (!call.pc) return out;
    const report = await call.pc.getStats();
    /** @type {string | undefined} */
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

  async stop() {
    stopping = true;
    clearTimeout(retry.timer);
    for (const subscriber of subscriptions.values()) subscriber.unsubscribe().catch(() => {});
    for (const call of calls.values()) {
      try {
        await FE.hangup(call.id);
      } catch {
        // already ending
      }
    }
    await registerer?.unregister().catch(() => {});
    await ua?.stop().catch(() => {});
  },
};

window.FE = FE;
