import { render } from 'preact';
import { act } from 'preact/test-utils';
import { describe, expect, it, vi } from 'vitest';
import type { UpdaterShell, UpdaterState } from '../../updater';
import { useUpdater } from './use-updater';

describe('the update schedule of a view', () => {
  it('releases the held update when the view goes away', async () => {
    localStorage.setItem('softphone.autoUpdate', 'off');
    const shell: UpdaterShell = {
      appVersion: async () => '0.1.10',
      check: async () => ({ rid: 7, currentVersion: '0.1.10', version: '0.1.11', date: '', body: '', rawJson: {} }),
      download: async () => 8,
      install: async () => undefined,
      release: vi.fn(async () => undefined),
    };
    let seen: UpdaterState | undefined;
    function View() {
      seen = useUpdater(false, undefined, { shell, insideShell: true });
      return null;
    }
    const root = document.createElement('main');
    act(() => render(<View />, root));
    await act(async () => seen?.checkNow());
    expect(seen?.status).toBe('available');
    expect(shell.release).not.toHaveBeenCalled();

    act(() => render(null, root));
    expect(shell.release).toHaveBeenCalledWith(7);
  });
});
