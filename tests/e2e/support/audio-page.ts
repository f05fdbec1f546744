// The audio harness page: the interface's tones, players and device hooks on `window.A`, with what each tone context
// sends to its output device captured for measuring.
import { h, render } from 'preact';
import {
  type DevicePrefs,
  dtmfPair,
  keyTone,
  loadDevicePrefs,
  RingbackTone,
  RingerTone,
  ringBurst,
  saveDevicePrefs,
} from '../../../interface/audio';
import { CallAudioOutput } from '../../../interface/phone';
import { useDeviceRematch } from '../../../interface/views/audio-cues';
import { amplitudeAt, soundingStretches } from './signal.mjs';

// The shell's engine (Chromium 102) has no AudioContext.setSinkId: every tone then ends in a junction that leads to
// the context's destination (the default device) or to a media stream played by a hidden element (a chosen one).
delete (AudioContext.prototype as { setSinkId?: unknown }).setSinkId;

// What a tone context sends to its output is recorded in that context itself, beside the output: in the time the
// tones are scheduled in. A recording through a second context would also hold what the hand-over between the two
// drops or stretches when a busy machine makes either late.
const outputs = new Map<BaseAudioContext, MediaStreamAudioDestinationNode>();
/** The node in which each tone context's graph ends: the one connected to its destination or its output stream. */
const junctions = new Map<BaseAudioContext, AudioNode>();
const recorders = new Map<BaseAudioContext, AudioWorkletNode>();
const realCreateDestination = AudioContext.prototype.createMediaStreamDestination;
AudioContext.prototype.createMediaStreamDestination = function (this: AudioContext) {
  const node = realCreateDestination.call(this);
  if (!outputs.has(this)) outputs.set(this, node);
  return node;
};
const realConnect = AudioNode.prototype.connect as (this: AudioNode, target: AudioNode, ...rest: number[]) => AudioNode;
AudioNode.prototype.connect = function (this: AudioNode, target: AudioNode, ...rest: number[]) {
  const connected = realConnect.call(this, target, ...rest);
  if (target === this.context.destination || target === outputs.get(this.context)) junctions.set(this.context, this);
  const recorder = recorders.get(this.context);
  if (recorder && target === junctions.get(this.context)) realConnect.call(this, recorder);
  return connected;
} as never;

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

// Records its input (silence while nothing is connected), and answers each mark with how many samples it had recorded
// when the mark reached it.
const recorderWorklet = `registerProcessor('recorder', class extends AudioWorkletProcessor {
  constructor() {
    super();
    this.recorded = 0;
    this.port.onmessage = ({ data }) => this.port.postMessage({ mark: data, at: this.recorded });
  }
  process([input]) {
    const block = input[0] ? input[0].slice() : new Float32Array(128);
    this.port.postMessage(block);
    this.recorded += block.length;
    return true;
  }
});`;

/**
 * Records what the tone context sends to its output, from now until `stop`. Times are seconds of the recording.
 * `now()` asks the recorder itself how far it has come, not how much of the recording has reached this thread: on a
 * busy machine the blocks come here late, and a moment measured by them would be early.
 */
async function recordOutput(context: AudioContext) {
  await context.audioWorklet.addModule(URL.createObjectURL(new Blob([recorderWorklet], { type: 'text/javascript' })));
  const node = new AudioWorkletNode(context, 'recorder');
  const chunks: Float32Array[] = [];
  const marks = new Map<number, (at: number) => void>();
  node.port.onmessage = (event: MessageEvent<Float32Array | { mark: number; at: number }>) => {
    const { data } = event;
    if (data instanceof Float32Array) chunks.push(data);
    else marks.get(data.mark)?.(data.at / context.sampleRate);
  };
  // Rendered only while it leads to the context's destination; it adds nothing to it.
  const mute = context.createGain();
  mute.gain.value = 0;
  realConnect.call(node, mute);
  realConnect.call(mute, context.destination);
  recorders.set(context, node);
  let nextMark = 0;
  return {
    rate: context.sampleRate,
    /** The recording's present moment, in seconds; asked at once, answered when the recorder has read the question. */
    now(): Promise<number> {
      const mark = nextMark++;
      const answer = new Promise<number>((resolve) => marks.set(mark, resolve));
      node.port.postMessage(mark);
      return answer;
    },
    async stop(): Promise<Float32Array> {
      // The blocks rendered before the stop are all here once a mark sent now has come back.
      await this.now();
      recorders.delete(context);
      node.disconnect();
      mute.disconnect();
      const samples = new Float32Array(chunks.reduce((sum, chunk) => sum + chunk.length, 0));
      let at = 0;
      for (const chunk of chunks) {
        samples.set(chunk, at);
        at += chunk.length;
      }
      return samples;
    },
  };
}

/** The newest tone context that sends to an output. */
function newestOutput(): AudioContext {
  const context = [...outputs.keys()].at(-1);
  if (!context) throw new Error('no tone context yet');
  return context as AudioContext;
}

/**
 * Each sounding stretch with the amplitude of each asked frequency over its middle; over a middle of more than 0.2 s,
 * the largest over its windows of 0.1 s, so that a block the capture lost on a busy machine (a jump in the sine) costs
 * one window, not the level of the whole stretch.
 */
function describe(samples: Float32Array, rate: number, frequencies: number[], threshold: number) {
  return soundingStretches(samples, rate, threshold).map(({ start, end }) => {
    const margin = Math.min(0.03, (end - start) / 4);
    const from = Math.round((start + margin) * rate);
    const to = Math.round((end - margin) * rate);
    const amplitudes = Object.fromEntries(frequencies.map((hz) => [hz, levelOf(samples, rate, hz, from, to)]));
    return { start, end, amplitudes };
  });
}

function levelOf(samples: Float32Array, rate: number, hz: number, from: number, to: number) {
  const size = Math.round(0.1 * rate);
  if (to - from <= 2 * size) return amplitudeAt(samples, rate, hz, from, to);
  let level = 0;
  for (let at = from; at + size <= to; at += size >> 1) level = Math.max(level, amplitudeAt(samples, rate, hz, at, at + size));
  return level;
}

type Player = RingerTone | RingbackTone;

const A = {
  dtmfPair,

  /** Plays each key's tone `gapMs` apart and describes what the key-tone context sent to its device. */
  async keyTones(keys: string[], gapMs: number, frequencies: number[]) {
    await keyTone('1', '');
    await sleep(300);
    const recorder = await recordOutput(newestOutput());
    await sleep(200);
    for (const key of keys) {
      await keyTone(key, '');
      await sleep(gapMs);
    }
    await sleep(200);
    return describe(await recorder.stop(), recorder.rate, frequencies, 0.01);
  },

  /**
   * Starts a player (with `starts`, several at once: each entry a volume, after a stop of the one before) and stops it
   * after `stopAfterMs`; describes what it sent over `recordMs`. Two clocks, each for what it can tell: the recording's
   * for when the first start and the stop were asked (`startedAt`, `stoppedAt`, beside the sounding stretches), and
   * the page's for when each repeat of the pattern was asked of the audio system and when the stop was asked
   * (`patterns`, `stoppedAfter`, seconds after the first start). On a busy machine the recording loses time
   * against the page's when its audio thread misses its turn, so a repeat made by a timer is judged on the page's.
   * With `repeatMs`, `repeatDue` is when a timer of that delay, asked with the start, fired.
   */
  async player(
    kind: 'ringer' | 'ringback',
    starts: number[],
    stopAfterMs: number,
    recordMs: number,
    hz: number[],
    repeatMs = 0,
  ) {
    const player: Player = kind === 'ringer' ? new RingerTone() : new RingbackTone();
    const patternTimes: number[] = [];
    let playing = player.playing;
    Object.defineProperty(player, 'playing', {
      get: () => playing,
      set: (nodes: GainNode[]) => {
        if (nodes.length > 0) patternTimes.push(performance.now());
        playing = nodes;
      },
    });
    await player.output.on('');
    const recorder = await recordOutput(player.output.context!);
    await sleep(300);
    const startedAt = recorder.now();
    const asked = performance.now();
    // A timer of the test's own, asked for the first repeat when the player is started: how late this page's timers
    // fire now is how late the player's may fire.
    let repeatDue: number | undefined;
    if (repeatMs > 0) setTimeout(() => (repeatDue = (performance.now() - asked) / 1000), repeatMs);
    starts.forEach((volume, index) => {
      if (index > 0) player.stop();
      void (player instanceof RingerTone ? player.start('', volume) : player.start(''));
    });
    await sleep(stopAfterMs);
    const stoppedAt = recorder.now();
    const stoppedAfter = (performance.now() - asked) / 1000;
    player.stop();
    await sleep(recordMs - stopAfterMs);
    const stretches = describe(await recorder.stop(), recorder.rate, hz, 0.003);
    const patterns = patternTimes.map((time) => (time - asked) / 1000);
    return { startedAt: await startedAt, stoppedAt: await stoppedAt, stretches, patterns, stoppedAfter, repeatDue };
  },

  /** Renders one ring at each volume offline; describes each. */
  async offlineRings(volumes: number[], hz: number[]) {
    return Promise.all(
      volumes.map(async (volume) => {
        const context = new OfflineAudioContext(1, 48000 * 1.2, 48000);
        ringBurst(context, volume);
        return describe(await context.startRendering().then((b) => b.getChannelData(0)), 48000, hz, 1e-4);
      }),
    );
  },

  async devices() {
    return (await navigator.mediaDevices.enumerateDevices()).map(({ deviceId, kind, label }) => ({
      deviceId,
      kind,
      label,
    }));
  },

  /** Rings on `ringerId` at full volume while a 1 kHz far end plays through the call output on `speakerId`. */
  async ringDuringCall(ringerId: string, speakerId: string, ms: number) {
    const far = new AudioContext();
    const oscillator = far.createOscillator();
    oscillator.frequency.value = 1000;
    const level = far.createGain();
    level.gain.value = 0.3;
    const farStream = far.createMediaStreamDestination();
    oscillator.connect(level).connect(farStream);
    oscillator.start();
    const call = new CallAudioOutput();
    call.setSink(speakerId);
    call.play('leg', farStream.stream);
    const ringer = new RingerTone();
    await ringer.start(ringerId, 100);
    await sleep(ms);
    ringer.stop();
    call.stop('leg');
    await far.close();
  },

  /** Rings once, at full volume, on the ringer stored in the preferences. */
  async ringStoredRinger(ms: number) {
    const ringer = new RingerTone();
    await ringer.start(loadDevicePrefs().ringer, 100);
    await sleep(ms);
    ringer.stop();
  },

  saveDevicePrefs,
  loadDevicePrefs,

  /** Mounts the main view's re-matching over the stored preferences; each new record is stored as the view does. */
  mountRematch() {
    let prefs = loadDevicePrefs();
    const choose = (next: DevicePrefs) => {
      prefs = next;
      saveDevicePrefs(next);
      show();
    };
    const Probe = () => {
      useDeviceRematch(prefs, choose);
      return null;
    };
    const root = document.body.appendChild(document.createElement('div'));
    const show = () => render(h(Probe, {}), root);
    show();
  },
};

Object.assign(window, { A });
