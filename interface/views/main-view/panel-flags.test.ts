import { afterEach, describe, expect, it, vi } from 'vitest';
import { readPanelFlag, storePanelFlag } from './panel-flags';

afterEach(() => localStorage.clear());

describe('panel flags', () => {
  it.each([
    ['open', true],
    ['closed', false],
    [null, false],
    ['', false],
    ['Open', false],
    [' open', false],
    ['true', false],
    ['"open"', false],
  ])('stored %j reads as open = %j', (stored, open) => {
    if (stored !== null) localStorage.setItem('softphone.peopleOpen', stored);
    expect(readPanelFlag('softphone.peopleOpen')).toBe(open);
  });

  it('stores exactly open or closed', () => {
    storePanelFlag('softphone.queuesOpen', true);
    expect(localStorage.getItem('softphone.queuesOpen')).toBe('open');
    storePanelFlag('softphone.queuesOpen', false);
    expect(localStorage.getItem('softphone.queuesOpen')).toBe('closed');
  });

  it('storage that refuses reads as closed and drops the write', () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new DOMException('denied', 'SecurityError');
    });
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    expect(readPanelFlag('softphone.peopleOpen')).toBe(false);
    expect(() => storePanelFlag('softphone.peopleOpen', true)).not.toThrow();
  });
});
