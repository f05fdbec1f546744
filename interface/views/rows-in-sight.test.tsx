import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useRowsInSight } from './rows-in-sight';

/** The height of a row with its gap, as the layout below gives it. */
let rowPx = 60;

/** A scrolled list of `count` rows, each showing `label` and its number. */
function List({ count, label }: { count: number; label: string }) {
  const rows = useRowsInSight(count);
  return (
    <div class="scroller">
      <ul ref={rows.list} style={rows.style}>
        {Array.from({ length: rows.end - rows.first }, (_, offset) => (
          <li key={rows.first + offset} data-row={rows.first + offset}>
            {label} {rows.first + offset}
          </li>
        ))}
      </ul>
    </div>
  );
}

let host: HTMLElement;
let layoutReads: ReturnType<typeof vi.fn>;

beforeEach(() => {
  rowPx = 60;
  host = document.createElement('div');
  document.body.append(host);
  // A layout of rows 60 apart, in a scroller 300 high at the top of the page whose list starts at its top.
  layoutReads = vi.fn();
  vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function (this: HTMLElement) {
    layoutReads();
    const scroller = this.closest('.scroller');
    const scrolled = scroller?.scrollTop ?? 0;
    const top = this.dataset.row === undefined ? -scrolled : Number(this.dataset.row) * rowPx - scrolled;
    return DOMRect.fromRect({ x: 0, y: this.classList.contains('scroller') ? 0 : top, width: 300, height: rowPx });
  });
  vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockImplementation(function (this: HTMLElement) {
    return this.classList.contains('scroller') ? 300 : 0;
  });
});

afterEach(() => {
  act(() => render(null, host));
  host.remove();
});

const show = (count: number, label = 'Röð') => act(() => render(<List count={count} label={label} />, host));
const drawn = () => [...host.querySelectorAll('li')].map((row) => Number(row.dataset.row));
const padding = () => {
  const list = host.querySelector('ul')!;
  return [list.style.paddingTop, list.style.paddingBottom];
};

describe('useRowsInSight', () => {
  it('draws the rows in sight with the overscan, and pads for the others at their measured height', () => {
    show(1000);
    // 300 high at 60 a row: rows 0 to 4, and 8 more below.
    expect(drawn()).toEqual(Array.from({ length: 13 }, (_, i) => i));
    expect(padding()).toEqual(['0px', `${(1000 - 13) * rowPx}px`]);
  });

  it('draws the rows that come into sight on a scroll', () => {
    show(1000);
    const scroller = host.querySelector<HTMLElement>('.scroller')!;
    scroller.scrollTop = 600 * rowPx;
    act(() => void scroller.dispatchEvent(new Event('scroll')));
    expect(drawn()[0]).toBe(600 - 8);
    expect(drawn().at(-1)).toBe(600 + 5 + 8 - 1);
    expect(padding()).toEqual([`${(600 - 8) * rowPx}px`, `${(1000 - 613) * rowPx}px`]);
  });

  it('measures the rows again once a font has loaded', () => {
    const fonts = new EventTarget();
    Object.defineProperty(document, 'fonts', { value: fonts, configurable: true });
    try {
      show(1000);
      rowPx = 64; // the loaded face is taller than the stand-in it replaces
      act(() => void fonts.dispatchEvent(new Event('loadingdone')));
      expect(padding()[1]).toBe(`${(1000 - 13) * 64}px`);
    } finally {
      Reflect.deleteProperty(document, 'fonts');
    }
  });

  it('reads no layout when an update leaves the same rows drawn', () => {
    show(1000);
    layoutReads.mockClear();
    show(1000, 'Önnur röð');
    expect(host.querySelector('li')?.textContent).toBe('Önnur röð 0');
    expect(layoutReads).not.toHaveBeenCalled();
  });
});
