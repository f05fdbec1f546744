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

// The shell's engine (Chromium 102) has no AudioContext.setSinkId: every tone then ends in a media stream played by
// a hidden element, which is also what the captures here listen to.
delete (AudioContext.prototype as { setSinkId?: unknown }).setSinkId;

const outputs = new Map<BaseAudioContext, MediaStream>();
const realCreateDestination = AudioContext.prototype.createMediaStreamDestination;
AudioContext.prototype.createMediaStreamDestination = function (this: AudioContext) {
  const node = realCreateDestination.call(this);
  if (!outputs.has(this)) outputs.set(this, node.stream);
  return node;
};

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

const recorderWorklet = `registerProcessor('recorder', class extends AudioWorkletProcessor {
  process([input]) { if (input[0]) this.port.postMessage(input[0].slice()); return true; }
});`;

/** Records a media stream until `stop`; times are measured in the recording's own samples. */
async function recordStream(stream: MediaStream) {
  const context = new AudioContext();
  await context.audioWorklet.addModule(URL.createObjectURL(new Blob([recorderWorklet], { type: 'text/javascript' })));
  const node = new AudioWorkletNode(context, 'recorder');
  const chunks: Float32Array[] = [];
  node.port.onmessage = (event: MessageEvent<Float32Array>) => chunks.push(event.data);
  context.createMediaStreamSource(stream).connect(node);
  await context.resume();
  const length = () => chunks.reduce((sum, chunk) => sum + chunk.length, 0);
  return {
    rate: context.sampleRate,
    /** Seconds recorded so far. */
    now: () => length() / context.sampleRate,
    async stop(): Promise<Float32Array> {
      await context.close();
      const samples = new Float32Array(length());
      let at = 0;
      for (const chunk of chunks) {
        samples.set(chunk, at);
        at += chunk.length;
      }
      return samples;
    },
  };
}

/** The newest tone context that sends to an output, and its stream. */
function newestOutput(): MediaStream {
  const stream = [...outputs.values()].at(-1);
  if (!stream) throw new Error('no tone context yet');
  return stream;
}

/** Each sounding stretch with the amplitude of each asked frequency over its middle. */
function describe(samples: Float32Array, rate: number, frequencies: number[], threshold: number) {
  return soundingStretches(samples, rate, threshold).map(({ start, end }) => {
    const margin = Math.min(0.03, (end - start) / 4);
    const from = Math.round((start + margin) * rate);
    const to = Math.round((end - margin) * rate);
    const amplitudes = Object.fromEntries(frequencies.map((hz) => [hz, amplitudeAt(samples, rate, hz, from, to)]));
    return { start, end, amplitudes };
  });
}

type Player = RingerTone | RingbackTone;

const A = {
  dtmfPair,

  /** Plays each key's tone `gapMs` apart and describes what the key-tone context sent to its device. */
  async keyTones(keys: string[], gapMs: number, frequencies: number[]) {
    await keyTone('1', '');
    await sleep(300);
    const recorder = await recordStream(newestOutput());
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
   * after `stopAfterMs`; describes what it sent over `recordMs`, and when the first start was asked for.
   */
  async player(kind: 'ringer' | 'ringback', starts: number[], stopAfterMs: number, recordMs: number, hz: number[]) {
    const player: Player = kind === 'ringer' ? new RingerTone() : new RingbackTone();
    await player.output.on('');
    const recorder = await recordStream(outputs.get(player.output.context!)!);
    await sleep(300);
    const startedAt = recorder.now();
    starts.forEach((volume, index) => {
      if (index > 0) player.stop();
      void (player instanceof RingerTone ? player.start('', volume) : player.start(''));
    });
    await sleep(stopAfterMs);
    player.stop();
    await sleep(recordMs - stopAfterMs);
    const stretches = describe(await recorder.stop(), recorder.rate, hz, 0.003);
    return { startedAt, stretches };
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
