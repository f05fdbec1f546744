// Figures for the benchmark scripts: median and range of repeated runs, printed beside their targets.

export const round = (value, digits = 1) => (Number.isFinite(value) ? Number(value.toFixed(digits)) : NaN);

/** `{ median, min, max, n }` of the finite values. */
export function summary(values) {
  const sorted = values.filter(Number.isFinite).sort((a, b) => a - b);
  if (sorted.length === 0) return { median: NaN, min: NaN, max: NaN, n: 0 };
  const middle = sorted.length >> 1;
  const median = sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
  return { median, min: sorted[0], max: sorted.at(-1), n: sorted.length };
}

/**
 * One printed line: the figure's median with its range and run count, then the target and whether the median meets
 * it. `target` is `{ max }` (at most) or `{ text }` (a target that is not a plain bound), or absent.
 */
export function figureLine(name, values, unit, target, digits = 1) {
  const { median, min, max, n } = summary([values].flat());
  const spread = n > 1 ? `  (range ${round(min, digits)}–${round(max, digits)}, ${n} runs)` : '';
  let verdict = '';
  if (target?.max !== undefined) verdict = `  target ≤ ${target.max} ${unit}: ${median <= target.max ? 'met' : 'MISSED'}`;
  else if (target?.text) verdict = `  target ${target.text}`;
  return `${name.padEnd(44)} ${String(round(median, digits)).padStart(9)} ${unit}${spread}${verdict}`;
}

export function printFigure(...args) {
  console.log(figureLine(...args));
}

/** Whether `cost(size)` grows no faster than linearly: the per-item cost at the largest size against the smallest. */
export function growth(points) {
  const sorted = [...points].sort((a, b) => a.size - b.size);
  const first = sorted[0];
  const last = sorted.at(-1);
  const ratio = last.cost / last.size / (first.cost / first.size);
  const verdict = ratio <= 1.5 ? 'linear or better' : ratio <= 3 ? 'slightly worse than linear' : 'worse than linear';
  return `per-item cost ×${round(ratio, 2)} from ${first.size} to ${last.size}: ${verdict}`;
}
