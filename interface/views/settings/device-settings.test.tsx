import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { type AudioDevice, type DevicePrefs, defaultDevicePrefs } from '../../audio';

const previews = vi.hoisted(() => [] as [string, number][]);
vi.mock('../../audio', async (real) => ({
  ...(await real<typeof import('../../audio')>()),
  previewRinger: async (deviceId: string, volume: number) => void previews.push([deviceId, volume]),
}));

const { DeviceSettings } = await import('./device-settings');

const mic = (deviceId: string, label: string): AudioDevice => ({ deviceId, label, kind: 'audioinput' });
const out = (deviceId: string, label: string): AudioDevice => ({ deviceId, label, kind: 'audiooutput' });

let listed: AudioDevice[];
let media: EventTarget & { enumerateDevices: () => Promise<AudioDevice[]> };
let host: HTMLElement;
let chosen: DevicePrefs[];

beforeEach(() => {
  listed = [out('default', 'Default'), mic('m1', 'Headset mic'), out('s1', 'Speakers'), out('s2', '')];
  media = Object.assign(new EventTarget(), { enumerateDevices: async () => listed.map((d) => ({ ...d })) });
  Object.defineProperty(navigator, 'mediaDevices', { value: media, configurable: true });
  chosen = [];
  previews.length = 0;
  host = document.createElement('div');
  document.body.append(host);
});

afterEach(() => {
  act(() => render(null, host));
  host.remove();
});

/** Renders the settings as the settings view does: each choice replaces the record shown. */
async function mount(prefs: Partial<DevicePrefs> = {}) {
  let devices: DevicePrefs = { ...defaultDevicePrefs, labels: {}, ...prefs };
  const show = () => render(<DeviceSettings devices={devices} chooseDevices={choose} />, host);
  const choose = (next: DevicePrefs) => {
    chosen.push(next);
    devices = next;
    show();
  };
  await act(async () => show());
  await act(() => new Promise((resolve) => setTimeout(resolve, 0)));
}

const selects = () => [...host.querySelectorAll('select')];
const options = (select: HTMLSelectElement) => [...select.options].map((option) => [option.value, option.text]);
const labels = () => [...host.querySelectorAll('label')].map((label) => label.firstChild?.textContent);

function change(element: HTMLInputElement | HTMLSelectElement, value: string, type = 'change') {
  act(() => {
    element.value = value;
    element.dispatchEvent(new Event(type, { bubbles: true }));
  });
}

describe('DeviceSettings', () => {
  it('lays out the three choices, two sliders and two switches with their texts', async () => {
    await mount();
    expect(labels()).toEqual([
      'Hljóðnemi',
      'Hátalari',
      'Hljóðstyrkur viðmælanda: 100 %',
      'Hringing',
      'Hljóðstyrkur hringingar',
      '',
      '',
    ]);
    expect([...host.querySelectorAll('label.check')].map((label) => label.textContent)).toEqual([
      'Sýna tilkynningu um símtal þegar glugginn er ekki virkur',
      'Gera hlé á tónlist og myndböndum í öðrum forritum meðan á símtali stendur',
    ]);
    const [microphone, speaker, ringer] = selects();
    expect(options(microphone)).toEqual([
      ['', 'Sjálfgefið tæki'],
      ['m1', 'Headset mic'],
    ]);
    const outputs = [
      ['', 'Sjálfgefið tæki'],
      ['s1', 'Speakers'],
      ['s2', 's2'],
    ];
    expect(options(speaker)).toEqual(outputs);
    expect(options(ringer)).toEqual(outputs);
  });

  it.each([
    ['with its saved label', { speaker: 'gone-speaker-0123456789', labels: { speaker: 'Dock' } }, 'Dock'],
    ['by the start of its id when no label was saved', { speaker: 'gone-speaker-0123456789' }, 'gone-speaker…'],
  ])('keeps an absent device selected, shown %s', async (_, prefs, name) => {
    await mount(prefs);
    const speaker = selects()[1];
    expect(speaker.value).toBe('gone-speaker-0123456789');
    expect(options(speaker).at(-1)).toEqual([
      'gone-speaker-0123456789',
      `${name} (ekki tengt, sjálfgefið tæki er notað)`,
    ]);
    expect(options(selects()[2])).toHaveLength(3);
  });

  it('stores a chosen device with its label, and the system default with an empty label', async () => {
    await mount({ callVolume: 150, labels: { microphone: 'Old mic' } });
    change(selects()[1], 's1');
    expect(chosen.at(-1)).toEqual({
      ...defaultDevicePrefs,
      callVolume: 150,
      speaker: 's1',
      labels: { microphone: 'Old mic', speaker: 'Speakers' },
    });
    change(selects()[1], '');
    expect(chosen.at(-1)).toMatchObject({ speaker: '', labels: { microphone: 'Old mic', speaker: '' } });
  });

  it('lists a device plugged in while shown, and marks a chosen one that is unplugged', async () => {
    await mount({ ringer: 's1', labels: { ringer: 'Speakers' } });
    listed = [...listed.filter((d) => d.deviceId !== 's1'), out('s3', 'Dock')];
    await act(async () => {
      media.dispatchEvent(new Event('devicechange'));
      await new Promise((resolve) => setTimeout(resolve, 0));
    });
    expect(options(selects()[2])).toEqual([
      ['', 'Sjálfgefið tæki'],
      ['s2', 's2'],
      ['s3', 'Dock'],
      ['s1', 'Speakers (ekki tengt, sjálfgefið tæki er notað)'],
    ]);
  });

  it('stores the call volume as the slider moves and shows it in the label', async () => {
    await mount();
    const [callVolume] = host.querySelectorAll<HTMLInputElement>('input[type=range]');
    change(callVolume, '250', 'input');
    expect(chosen.at(-1)?.callVolume).toBe(250);
    expect(labels()[2]).toBe('Hljóðstyrkur viðmælanda: 250 %');
  });

  it('previews the ringer on the ringer device when the slider is let go, not while it moves', async () => {
    await mount({ ringer: 's1' });
    const ringerVolume = host.querySelectorAll<HTMLInputElement>('input[type=range]')[1];
    change(ringerVolume, '80', 'input');
    change(ringerVolume, '90', 'input');
    expect(chosen.map((prefs) => prefs.ringerVolume)).toEqual([80, 90]);
    expect(previews).toEqual([]);
    act(() => void ringerVolume.dispatchEvent(new Event('pointerup', { bubbles: true })));
    change(ringerVolume, '95', 'input');
    act(() => void ringerVolume.dispatchEvent(new KeyboardEvent('keyup', { key: 'ArrowRight', bubbles: true })));
    expect(previews).toEqual([
      ['s1', 90],
      ['s1', 95],
    ]);
  });

  it('stores each switch at once', async () => {
    await mount();
    const [popup, pauseMedia] = host.querySelectorAll<HTMLInputElement>('input[type=checkbox]');
    expect([popup.checked, pauseMedia.checked]).toEqual([true, true]);
    act(() => popup.click());
    expect(chosen.at(-1)).toMatchObject({ popup: false, pauseMedia: true });
    act(() => pauseMedia.click());
    expect(chosen.at(-1)).toMatchObject({ popup: false, pauseMedia: false });
  });
});
