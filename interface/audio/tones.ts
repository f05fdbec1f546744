import { logger } from './log';
import { ToneOutput, toneDestination } from './tone-output';

/** Gain of a key tone. */
export const keyToneLevel = 0.05;
/** Length of a key tone, in seconds. */
export const keyToneSeconds = 0.12;
/** Ringer gain at ringer volume 100. */
export const ringerMaxLevel = 0.4;
/** Period of the ringer pattern. */
export const ringerRepeatMs = 3000;
/** The two frequencies of each chime of the ringer, in hertz. */
export const ringerChordHz: readonly number[] = [523.25, 659.25];
/** Length of one chime, in seconds. */
export const chimeSeconds = 0.4;
/** Start of the second chime after the first, in seconds. */
export const chimeSpacingSeconds = 0.6;
/** Gain of the ringback tone. */
export const ringbackLevel = 0.06;
/** Period of the ringback tone. */
export const ringbackRepeatMs = 5000;
/** Frequency of the ringback tone, in hertz. */
export const ringbackHz = 425;
/** Length of the ringback tone in each period, in seconds. */
export const ringbackSeconds = 1;

/** Rise and fall of every chord, in seconds: short enough to sound crisp, long enough not to click. */
const riseSeconds = 0.01;
const fallSeconds = 0.02;

/** DTMF row frequencies (keys 1 2 3, 4 5 6, 7 8 9, * 0 #), in hertz. */
export const dtmfRowHz: readonly number[] = [697, 770, 852, 941];
/** DTMF column frequencies (keys 1 4 7 *, 2 5 8 0, 3 6 9 #), in hertz. */
export const dtmfColumnHz: readonly number[] = [1209, 1336, 1477];
const dtmfKeys = ['123', '456', '789', '*0#'];

/** The DTMF frequency pair [row, column] of a dial key, in hertz; nothing for any other key. */
export function dtmfPair(key: string): [number, number] | undefined {
  if (key.length !== 1) return undefined;
  const row = dtmfKeys.findIndex((keys) => keys.includes(key));
  if (row < 0) return undefined;
  return [dtmfRowHz[row], dtmfColumnHz[dtmfKeys[row].indexOf(key)]];
}

/**
 * Plays sine tones of the given frequencies together from `start` (context time, s) for `duration` s, through one
 * gain with a 10 ms rise to `level`, and a 20 ms fall. The frequencies add up before the gain, so a two-tone chord
 * peaks at up to twice the level.
 *
 * @returns the gain node: disconnecting it silences the chord at once.
 */
export function playChord(
  context: BaseAudioContext,
  frequencies: readonly number[],
  start: number,
  duration: number,
  level: number,
): GainNode {
  const gain = context.createGain();
  gain.gain.setValueAtTime(0, start);
  gain.gain.linearRampToValueAtTime(level, start + riseSeconds);
  gain.gain.setValueAtTime(level, start + duration - fallSeconds);
  gain.gain.linearRampToValueAtTime(0, start + duration);
  gain.connect(toneDestination(context));
  for (const frequency of frequencies) {
    const oscillator = context.createOscillator();
    oscillator.frequency.value = frequency;
    oscillator.connect(gain);
    oscillator.start(start);
    oscillator.stop(start + duration);
  }
  return gain;
}

/** The ringer gain of a ringer volume (0 to 100, clamped): the square of its share, so the slider sounds even. */
export function ringerLevel(volume: number): number {
  const share = Math.min(100, Math.max(0, volume)) / 100;
  return share * share * ringerMaxLevel;
}

/** One ring: two chimes of the ringer chord, the first now and the second 0.6 s later. Returns both gain nodes. */
export function ringBurst(context: BaseAudioContext, volume: number): GainNode[] {
  const level = ringerLevel(volume);
  const now = context.currentTime;
  return [0, chimeSpacingSeconds].map((offset) => playChord(context, ringerChordHz, now + offset, chimeSeconds, level));
}

/** One ringback tone (425 Hz for 1 s), starting now. */
export function ringbackPattern(context: BaseAudioContext): GainNode[] {
  return [playChord(context, [ringbackHz], context.currentTime, ringbackSeconds, ringbackLevel)];
}

/**
 * How long an output stays awake after its last sound ends: long enough for that sound to reach the device through
 * the engine and the sound server. Waking again costs little: the engine keeps the device's stream open for a few
 * seconds after the last one using it closed.
 */
export const restAfterSoundMs = 500;

const keyToneOutput = new ToneOutput();
const ringerPreviewOutput = new ToneOutput();

/**
 * Plays the DTMF pair of a dial key for 120 ms on an output device ("" = default); any other key plays nothing. Tones
 * of quick presses overlap. A tone that cannot be played is lost without a word to the user.
 */
export async function keyTone(key: string, deviceId: string): Promise<void> {
  const pair = dtmfPair(key);
  if (!pair) return;
  try {
    const context = await keyToneOutput.on(deviceId);
    playChord(context, pair, context.currentTime, keyToneSeconds, keyToneLevel);
    keyToneOutput.restAfter(keyToneSeconds * 1000 + restAfterSoundMs);
  } catch (failure) {
    logger.warn('key tone cannot be played', failure);
  }
}

/** Plays one ring at a ringer volume on an output device, as the settings' preview; nothing repeats. */
export async function previewRinger(deviceId: string, volume: number): Promise<void> {
  try {
    ringBurst(await ringerPreviewOutput.on(deviceId), volume);
    ringerPreviewOutput.restAfter((chimeSpacingSeconds + chimeSeconds) * 1000 + restAfterSoundMs);
  } catch (failure) {
    logger.warn('ringer preview cannot be played', failure);
  }
}
