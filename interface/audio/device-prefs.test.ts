import { beforeEach, describe, expect, it, vi } from 'vitest';
import { defaultDevicePrefs, devicePrefsKey, loadDevicePrefs, saveDevicePrefs } from './device-prefs';

const defaults = { ...defaultDevicePrefs, labels: {} };

describe('loadDevicePrefs', () => {
  beforeEach(() => {
    localStorage.clear();
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
  });

  it('gives the defaults when nothing is stored', () => {
    expect(loadDevicePrefs()).toEqual({
      microphone: '',
      speaker: '',
      ringer: '',
      callVolume: 100,
      ringerVolume: 55,
      popup: true,
      pauseMedia: true,
      labels: {},
    });
  });

  it.each([
    ['only a call volume', { callVolume: 150 }, { ...defaults, callVolume: 150 }],
    [
      'a whole record',
      {
        microphone: 'm',
        speaker: 's',
        ringer: 'r',
        callVolume: 0,
        ringerVolume: 100,
        popup: false,
        pauseMedia: false,
        labels: { speaker: 'Speakers' },
      },
      {
        microphone: 'm',
        speaker: 's',
        ringer: 'r',
        callVolume: 0,
        ringerVolume: 100,
        popup: false,
        pauseMedia: false,
        labels: { speaker: 'Speakers' },
      },
    ],
    [
      'a key of another name, kept for the next save',
      { speaker: 's', later: [1] },
      { ...defaults, speaker: 's', later: [1] },
    ],
  ])('merges %s over the defaults', (_, stored, expected) => {
    localStorage.setItem(devicePrefsKey, JSON.stringify(stored));
    expect(loadDevicePrefs()).toEqual(expected);
  });

  it.each([
    ['not JSON', '{"speaker": "s"'],
    ['JSON null', 'null'],
    ['a number', '42'],
    ['a text', '"speaker"'],
    ['a list', '[{"speaker": "s"}]'],
    ['an empty text', ''],
  ])('gives the defaults for stored text that is %s and leaves the text alone', (_, text) => {
    localStorage.setItem(devicePrefsKey, text);
    expect(loadDevicePrefs()).toEqual(defaults);
    expect(localStorage.getItem(devicePrefsKey)).toBe(text);
  });

  it.each([
    ['a device id that is a number', { speaker: 7 }],
    ['a device id that is null', { microphone: null }],
    ['a ringer id that is an object', { ringer: { id: 'r' } }],
    ['a call volume as text', { callVolume: '150' }],
    ['a call volume above 300', { callVolume: 301 }],
    ['a negative ringer volume', { ringerVolume: -5 }],
    ['a ringer volume above 100', { ringerVolume: 250 }],
    ['a switch as text', { popup: 'false' }],
    ['a switch as a number', { pauseMedia: 0 }],
  ])('uses the default in place of %s', (_, stored) => {
    localStorage.setItem(devicePrefsKey, JSON.stringify(stored));
    expect(loadDevicePrefs()).toEqual(defaults);
  });

  it('reads a volume that JSON cannot carry (stored as null) as the default', () => {
    saveDevicePrefs({ ...defaults, callVolume: Number.NaN, ringerVolume: Infinity });
    expect(loadDevicePrefs()).toEqual(defaults);
  });

  it.each([
    ['labels that are a list', ['Speakers'], {}],
    ['labels that are a text', 'Speakers', {}],
    ['a label that is not a text', { speaker: 'Speakers', ringer: 3 }, { speaker: 'Speakers' }],
  ])('keeps only the usable labels of %s', (_, labels, expected) => {
    localStorage.setItem(devicePrefsKey, JSON.stringify({ labels }));
    expect(loadDevicePrefs().labels).toEqual(expected);
  });

  it('gives each load its own labels object', () => {
    localStorage.setItem(devicePrefsKey, JSON.stringify({ labels: { speaker: 'A' } }));
    const first = loadDevicePrefs();
    first.labels.speaker = 'B';
    expect(loadDevicePrefs().labels).toEqual({ speaker: 'A' });
    localStorage.clear();
    loadDevicePrefs().labels.ringer = 'C';
    expect(loadDevicePrefs().labels).toEqual({});
  });
});

describe('saveDevicePrefs', () => {
  it('stores the whole record, which loads back unchanged', () => {
    const prefs = { ...defaults, ringer: 'r', ringerVolume: 5, popup: false, labels: { ringer: 'Dock' } };
    saveDevicePrefs(prefs);
    expect(JSON.parse(localStorage.getItem(devicePrefsKey) ?? '')).toEqual(prefs);
    expect(loadDevicePrefs()).toEqual(prefs);
  });
});
