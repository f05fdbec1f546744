import type { RefObject } from 'preact';
import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';

/** Rows drawn above and below the visible ones, so scrolling and Tab find the next rows already there. */
const overscanRows = 8;
/** Rows drawn before the list has a layout to measure (taller than any window). */
const unmeasuredRows = 40;
/** A row's height with its gap before the first one is measured. */
const defaultRowPx = 55;

/** The rows of a long list to draw, and the room the others take above and below them. */
export interface RowsInSight {
  /** Put on the list element; its parent is the element that scrolls. */
  list: RefObject<HTMLUListElement>;
  first: number;
  /** One past the last row drawn. */
  end: number;
  /** Padding for the list element: the height of the rows not drawn above and below. */
  style: { paddingTop: string; paddingBottom: string };
}

/** Which of the list's rows fall within its scrolled parent, as [first, end) with the overscan. */
function visibleRange(list: HTMLElement, count: number, rowPx: number): [number, number] {
  const scroller = list.parentElement;
  if (!scroller || scroller.clientHeight === 0) return [0, Math.min(count, unmeasuredRows)];
  const listTop = list.getBoundingClientRect().top - scroller.getBoundingClientRect().top + scroller.scrollTop;
  const top = scroller.scrollTop - listTop;
  const first = Math.max(0, Math.floor(top / rowPx) - overscanRows);
  const end = Math.min(count, Math.ceil((top + scroller.clientHeight) / rowPx) + overscanRows);
  return [Math.min(first, end), end];
}

/** How many times the page's fonts have finished loading; a change means text may have been laid out anew. */
function useFontLoads(): number {
  const [loads, setLoads] = useState(0);
  useEffect(() => {
    const fonts = document.fonts as FontFaceSet | undefined;
    if (!fonts) return;
    const loaded = () => setLoads((count) => count + 1);
    fonts.addEventListener('loadingdone', loaded);
    return () => fonts.removeEventListener('loadingdone', loaded);
  }, []);
  return loads;
}

/**
 * Draws only the rows of a list of equal rows that are in sight: a directory of thousands costs what a screenful
 * costs, when it is drawn and at every update. The rows out of sight are stood in for by the list's padding, so the
 * scroll bar keeps the whole list's length; a scroll or a resize draws the rows that come into sight.
 */
export function useRowsInSight(count: number): RowsInSight {
  const list = useRef<HTMLUListElement>(null);
  const [rowPx, setRowPx] = useState(defaultRowPx);
  const [range, setRange] = useState<[number, number]>([0, Math.min(count, unmeasuredRows)]);

  useLayoutEffect(() => {
    const element = list.current;
    const scroller = element?.parentElement;
    if (!element || !scroller) return;
    const update = () => {
      const next = visibleRange(element, count, rowPx);
      setRange((known) => (known[0] === next[0] && known[1] === next[1] ? known : next));
    };
    update();
    scroller.addEventListener('scroll', update, { passive: true });
    window.addEventListener('resize', update);
    return () => {
      scroller.removeEventListener('scroll', update);
      window.removeEventListener('resize', update);
    };
  }, [count, rowPx]);

  const first = Math.min(range[0], count);
  const end = Math.min(range[1], count);
  const fontsLoaded = useFontLoads();

  // The rows' real height (with the gap between them), from two drawn rows in sight (the overscan above may be
  // laid out at a stand-in height). The rows are of equal height, so it is measured again only when other rows are
  // drawn, or once a font has loaded (it may change the rows' line height): an update of the rows in place (a
  // colleague's line state) reads no layout.
  useLayoutEffect(() => {
    const rows = list.current?.children;
    if (!rows || rows.length < 2) return;
    const at = Math.min(first === 0 ? 0 : overscanRows, rows.length - 2);
    const measured = rows[at + 1]!.getBoundingClientRect().top - rows[at]!.getBoundingClientRect().top;
    if (measured > 0 && Math.abs(measured - rowPx) >= 0.5) setRowPx(measured);
  }, [first, end, rowPx, fontsLoaded]);

  return {
    list,
    first,
    end,
    style: { paddingTop: `${first * rowPx}px`, paddingBottom: `${(count - end) * rowPx}px` },
  };
}
