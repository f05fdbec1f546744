// Measures recorded audio: the amplitude of one frequency (Goertzel over a Hann window) and the stretches where a
// signal sounds. Used in Node on PulseAudio recordings and bundled into browser pages for Web Audio captures.

/** Amplitude of the sine at `hz` in `samples[from..to)` (a full-scale sine of amplitude a gives a). */
export function amplitudeAt(samples, rate, hz, from = 0, to = samples.length) {
  const count = to - from;
  if (count <= 0) return 0;
  const step = (2 * Math.PI * hz) / rate;
  let re = 0;
  let im = 0;
  let weights = 0;
  for (let n = 0; n < count; n++) {
    const weight = 0.5 - 0.5 * Math.cos((2 * Math.PI * n) / (count - 1 || 1));
    const value = samples[from + n] * weight;
    re += value * Math.cos(step * n);
    im -= value * Math.sin(step * n);
    weights += weight;
  }
  return (2 * Math.hypot(re, im)) / weights;
}

/** Root mean square of a stretch of samples. */
export function rms(samples) {
  let sum = 0;
  for (const sample of samples) sum += sample * sample;
  return Math.sqrt(sum / (samples.length || 1));
}

/** The largest amplitude of `hz` over windows of `windowSeconds`, moved by half a window. */
export function peakAmplitude(samples, rate, hz, windowSeconds = 0.2) {
  const size = Math.round(windowSeconds * rate);
  let peak = 0;
  for (let from = 0; from + size <= samples.length; from += size >> 1) {
    peak = Math.max(peak, amplitudeAt(samples, rate, hz, from, from + size));
  }
  return peak;
}

/**
 * The stretches (start and end, in seconds) where the RMS over 5 ms windows is above `threshold`; a quiet gap
 * shorter than `minGapSeconds` does not split a stretch.
 */
export function soundingStretches(samples, rate, threshold, minGapSeconds = 0.05) {
  const size = Math.round(0.005 * rate);
  const stretches = [];
  for (let from = 0; from + size <= samples.length; from += size) {
    let sum = 0;
    for (let n = from; n < from + size; n++) sum += samples[n] * samples[n];
    if (Math.sqrt(sum / size) <= threshold) continue;
    const start = from / rate;
    const end = (from + size) / rate;
    const last = stretches.at(-1);
    if (last && start - last.end < minGapSeconds) last.end = end;
    else stretches.push({ start, end });
  }
  return stretches;
}

/** Signed 16-bit little-endian samples as numbers in -1..1. */
export function fromS16le(buffer) {
  const samples = new Float32Array(buffer.length >> 1);
  for (let i = 0; i < samples.length; i++) samples[i] = buffer.readInt16LE(i * 2) / 32768;
  return samples;
}
