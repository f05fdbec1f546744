import { useEffect, useState } from 'preact/hooks';

/** The time in ms, brought up to date once a second while `active`; still (and no timer) otherwise. */
export function useClock(active: boolean): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (!active) return undefined;
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, [active]);
  return now;
}
