const twoDigits = (value: number) => String(value).padStart(2, '0');

/**
 * Seconds as M:SS, or H:MM:SS from an hour up (0:00, 1:05, 1:02:05). Parts of a second are dropped and a negative
 * time counts as 0; a value that is no number at all (a record missing its duration) gives "".
 */
export function formatDuration(seconds: number): string {
  if (!Number.isFinite(seconds)) return '';
  const whole = Math.max(0, Math.floor(seconds));
  const hours = Math.floor(whole / 3600);
  const minutes = Math.floor((whole % 3600) / 60);
  const rest = twoDigits(whole % 60);
  return hours > 0 ? `${hours}:${twoDigits(minutes)}:${rest}` : `${minutes}:${rest}`;
}

/**
 * The months as the program writes them beside a day (3. maí, 16. des.). Written out here rather than asked of the
 * engine: an engine built without Icelandic locale data falls back to another language's form (05:51 PM).
 */
const monthAbbreviations = [
  'jan.',
  'feb.',
  'mar.',
  'apr.',
  'maí',
  'jún.',
  'júl.',
  'ágú.',
  'sep.',
  'okt.',
  'nóv.',
  'des.',
];

/**
 * When a call began, in Icelandic: the time of day on the 24-hour clock (HH:MM), preceded by the day and abbreviated
 * month when it was not on the same local calendar day as `now`. A value that is no time (a record missing it)
 * gives "".
 */
export function formatCallTime(at: number, now: number = Date.now()): string {
  const when = new Date(at);
  if (!Number.isFinite(at) || Number.isNaN(when.getTime())) return '';
  const today = new Date(now);
  const sameDay =
    when.getFullYear() === today.getFullYear() &&
    when.getMonth() === today.getMonth() &&
    when.getDate() === today.getDate();
  const time = `${twoDigits(when.getHours())}:${twoDigits(when.getMinutes())}`;
  return sameDay ? time : `${when.getDate()}. ${monthAbbreviations[when.getMonth()]} ${time}`;
}
