import { render } from 'preact';
import { describe, expect, it } from 'vitest';
import { Icon, iconPaths, type IconName } from '.';

function drawn(name: string): SVGSVGElement {
  const host = document.createElement('div');
  render(<Icon name={name as IconName} />, host);
  return host.querySelector('svg')!;
}

describe('Icon', () => {
  it('draws a hidden 24 × 24 line icon in the text colour', () => {
    const svg = drawn('mic');
    expect(svg.getAttribute('class')).toBe('icon');
    expect(svg.getAttribute('viewBox')).toBe('0 0 24 24');
    expect(svg.getAttribute('fill')).toBe('none');
    expect(svg.getAttribute('stroke')).toBe('currentColor');
    expect(svg.getAttribute('stroke-width')).toBe('2');
    expect(svg.getAttribute('stroke-linecap')).toBe('round');
    expect(svg.getAttribute('stroke-linejoin')).toBe('round');
    expect(svg.getAttribute('aria-hidden')).toBe('true');
    expect(svg.querySelectorAll('path')).toHaveLength(1);
    expect(svg.querySelector('path')!.getAttribute('d')).toBe(iconPaths.mic);
  });

  it('draws an empty path for a name it does not know', () => {
    for (const name of ['nope', 'toString']) expect(drawn(name).querySelector('path')!.getAttribute('d')).toBe('');
  });

  it('has fifteen icons; the struck microphone is the microphone plus the diagonal', () => {
    expect(Object.keys(iconPaths)).toHaveLength(15);
    expect(iconPaths.micOff).toBe(`${iconPaths.mic} M3 3l18 18`);
  });
});
