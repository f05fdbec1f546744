import { describe, expect, it } from 'vitest';
import type { AudioDevice } from './device-match';
import { rematchDevices, sameDeviceLabel } from './device-match';
import { type DevicePrefs, defaultDevicePrefs } from './device-prefs';

describe('sameDeviceLabel', () => {
  it.each([
    ['Headset (2- USB Audio Device)', 'headset (USB Audio Device)', true],
    ['Speakers (12- Dock Audio)', 'Speakers (Dock Audio)', true],
    ['  Speakers (Dock Audio) ', 'SPEAKERS (DOCK AUDIO)', true],
    ['Mic (2- A) (3- B)', 'Mic (A) (B)', true],
    ['Speakers (2-Dock Audio)', 'Speakers (Dock Audio)', false],
    ['Speakers (x2- Dock Audio)', 'Speakers (Dock Audio)', false],
    ['Speakers 2- Dock Audio', 'Speakers Dock Audio', false],
    ['Speakers (Dock Audio)', 'Speakers (Dock Audio 2)', false],
  ])('%j and %j: %s', (a, b, same) => {
    expect(sameDeviceLabel(a, b)).toBe(same);
    expect(sameDeviceLabel(b, a)).toBe(same);
  });
});

const input = (deviceId: string, label: string): AudioDevice => ({ deviceId, label, kind: 'audioinput' });
const output = (deviceId: string, label: string): AudioDevice => ({ deviceId, label, kind: 'audiooutput' });
const prefs = (chosen: Partial<DevicePrefs>): DevicePrefs => ({ ...defaultDevicePrefs, labels: {}, ...chosen });

describe('rematchDevices', () => {
  it.each<[string, Partial<DevicePrefs>, AudioDevice[], Partial<DevicePrefs> | undefined]>([
    [
      'follows a speaker that came back under a new id and a numbered label',
      { speaker: 'S', labels: { speaker: 'Speakers (Dock Audio)' } },
      [output('T', 'Speakers (2- Dock Audio)'), output('U', 'Built-in')],
      { speaker: 'T', labels: { speaker: 'Speakers (2- Dock Audio)' } },
    ],
    [
      'leaves the choice when two outputs match the saved label',
      { speaker: 'S', labels: { speaker: 'Speakers (Dock Audio)' } },
      [output('T', 'Speakers (2- Dock Audio)'), output('U', 'speakers (dock audio)')],
      undefined,
    ],
    [
      'updates only the label of a microphone still listed under its id',
      { microphone: 'M', labels: { microphone: 'Headset' } },
      [input('M', 'Headset (USB)'), input('N', 'Headset')],
      { microphone: 'M', labels: { microphone: 'Headset (USB)' } },
    ],
    [
      'changes nothing while every label is empty (no microphone permission yet)',
      { microphone: 'M', speaker: 'S', labels: { microphone: 'Headset', speaker: 'Speakers' } },
      [input('N', ''), output('T', ''), output('S', '')],
      undefined,
    ],
    [
      'moves speaker and ringer together when their one device comes back',
      { speaker: 'S', ringer: 'S', labels: { speaker: 'Dock', ringer: 'Dock' } },
      [output('T', 'Dock')],
      { speaker: 'T', ringer: 'T', labels: { speaker: 'Dock', ringer: 'Dock' } },
    ],
    [
      'leaves a role on the default device even when its saved label is listed',
      { speaker: '', labels: { speaker: 'Dock' } },
      [output('T', 'Dock')],
      undefined,
    ],
    [
      'changes nothing when the chosen device is listed with its saved label',
      { ringer: 'R', labels: { ringer: 'Dock' } },
      [output('R', 'Dock'), output('T', 'Dock')],
      undefined,
    ],
    [
      'keeps an absent device that has no saved label',
      { speaker: 'S' },
      [output('T', 'Dock')],
      undefined,
    ],
    [
      'keeps an absent device whose saved label is empty',
      { speaker: 'S', labels: { speaker: '' } },
      [output('T', '')],
      undefined,
    ],
    [
      'matches only devices of the role’s kind',
      { microphone: 'M', labels: { microphone: 'Dock' } },
      [output('T', 'Dock')],
      undefined,
    ],
    [
      'ignores a device that is listed only without a label',
      { speaker: 'S', labels: { speaker: 'Dock' } },
      [output('S', ''), output('T', 'Dock')],
      { speaker: 'T', labels: { speaker: 'Dock' } },
    ],
    [
      'saves the label of a device found under its id when none was saved',
      { ringer: 'R' },
      [output('R', 'Dock')],
      { ringer: 'R', labels: { ringer: 'Dock' } },
    ],
  ])('%s', (_, chosen, devices, expected) => {
    const before = prefs(chosen);
    const copy = structuredClone(before);
    const result = rematchDevices(before, devices);
    expect(result).toEqual(expected && prefs(expected));
    expect(before).toEqual(copy);
    if (result) expect(result.labels).not.toBe(before.labels);
  });

  it('carries the other fields along unchanged', () => {
    const before = prefs({ speaker: 'S', callVolume: 250, popup: false, labels: { speaker: 'Dock', ringer: 'x' } });
    expect(rematchDevices(before, [output('T', 'Dock')])).toEqual({
      ...before,
      speaker: 'T',
      labels: { speaker: 'Dock', ringer: 'x' },
    });
  });
});
