import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { UpdaterState, UpdateStatus } from '../../updater';
import { UpdatesSection } from '.';

function updaterIn(status: UpdateStatus, auto: boolean): UpdaterState {
  return {
    version: '0.1.10',
    status,
    found: status === 'available' || status === 'installing' ? '0.1.11' : '',
    auto,
    setAuto: vi.fn(),
    checkNow: vi.fn(),
    installNow: vi.fn(),
  };
}

let root: HTMLElement | undefined;
function show(updater: UpdaterState, busy: boolean): HTMLElement {
  root = document.createElement('main');
  document.body.append(root);
  act(() => render(<UpdatesSection updater={updater} busy={busy} />, root!));
  return root;
}
afterEach(() => {
  if (root) render(null, root);
  root?.remove();
});

describe('the updates section', () => {
  it('shows the version, the switch, the status and the one button for each state', () => {
    const cases: Array<[UpdateStatus, boolean, boolean, string | null, string, boolean]> = [
      // status, auto, busy, status text, button, button disabled
      ['idle', true, false, null, 'Leita að uppfærslu', false],
      ['checking', true, false, 'Leita að uppfærslu…', 'Leita að uppfærslu', true],
      ['current', true, false, 'Þú ert með nýjustu útgáfu.', 'Leita að uppfærslu', false],
      ['available', true, true, 'Útgáfa 0.1.11 verður sett upp þegar símtali lýkur.', 'Leita að uppfærslu', false],
      ['available', true, false, 'Útgáfa 0.1.11 er tiltæk.', 'Leita að uppfærslu', false],
      ['available', false, true, 'Útgáfa 0.1.11 er tiltæk.', 'Setja upp núna', true],
      ['available', false, false, 'Útgáfa 0.1.11 er tiltæk.', 'Setja upp núna', false],
      ['installing', false, false, 'Set upp útgáfu 0.1.11…', 'Leita að uppfærslu', true],
      ['failed', true, false, 'Ekki tókst að sækja uppfærslu.', 'Leita að uppfærslu', false],
    ];
    for (const [status, auto, busy, text, button, disabled] of cases) {
      const shown = show(updaterIn(status, auto), busy);
      const name = `${status} auto=${auto} busy=${busy}`;
      expect(shown.querySelector('h1')?.textContent, name).toBe('Uppfærslur');
      expect(shown.querySelector('dl')?.textContent, name).toBe('Útgáfa0.1.10');
      expect(shown.querySelector('label.check')?.textContent, name).toBe('Setja uppfærslur upp sjálfkrafa');
      expect(shown.querySelector<HTMLInputElement>('label.check input')?.checked, name).toBe(auto);
      expect(shown.querySelector('p.status')?.textContent ?? null, name).toBe(text);
      const buttons = shown.querySelectorAll('button');
      expect(buttons.length, name).toBe(1);
      expect(buttons[0]?.textContent, name).toBe(button);
      expect(buttons[0]?.disabled, name).toBe(disabled);
      expect(buttons[0]?.classList.contains('primary'), name).toBe(button === 'Setja upp núna');
      render(null, root!);
      root!.remove();
    }
  });

  it('hands the switch and the buttons to the updater', () => {
    const waiting = updaterIn('available', false);
    const shown = show(waiting, false);
    act(() => shown.querySelector('button')!.click());
    expect(waiting.installNow).toHaveBeenCalledTimes(1);
    const box = shown.querySelector<HTMLInputElement>('label.check input')!;
    act(() => box.click());
    expect(waiting.setAuto).toHaveBeenCalledWith(true);

    const current = updaterIn('current', true);
    const again = show(current, false);
    act(() => again.querySelector('button')!.click());
    expect(current.checkNow).toHaveBeenCalledTimes(1);
  });
});
