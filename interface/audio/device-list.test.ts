import { describe, expect, it, vi } from 'vitest';
import type { AudioDevice } from './device-match';
import { listAudioDevices, readLabelledDevices } from './device-list';

/** The web view's devices: enumeration reveals the labels once the microphone has been opened. */
function fakeMediaDevices(devices: AudioDevice[]) {
  let allowed = false;
  const track = { stop: vi.fn() };
  const mediaDevices = {
    enumerateDevices: vi.fn(async () => devices.map((d) => ({ ...d, label: allowed ? d.label : '' }))),
    getUserMedia: vi.fn(async () => {
      allowed = true;
      return { getTracks: () => [track] };
    }),
  };
  vi.stubGlobal('navigator', { mediaDevices });
  return { mediaDevices, track };
}

const device = (deviceId: string, kind: MediaDeviceKind, label = deviceId): AudioDevice => ({ deviceId, kind, label });

describe('device lists', () => {
  it('leave out the default and communications stand-ins and keep the web view’s order', async () => {
    fakeMediaDevices([
      device('default', 'audiooutput'),
      device('b', 'audiooutput'),
      device('communications', 'audioinput'),
      device('a', 'audioinput'),
      device('v', 'videoinput'),
    ]);
    expect((await listAudioDevices()).map((d) => d.deviceId)).toEqual(['b', 'a', 'v']);
  });

  it('open the microphone once for the labels, release it at once, and list again', async () => {
    const { mediaDevices, track } = fakeMediaDevices([
      device('m', 'audioinput', 'Mic'),
      device('s', 'audiooutput', 'Out'),
    ]);
    expect(await readLabelledDevices()).toEqual({
      inputs: [device('m', 'audioinput', 'Mic')],
      outputs: [device('s', 'audiooutput', 'Out')],
    });
    expect(mediaDevices.getUserMedia).toHaveBeenCalledTimes(1);
    expect(mediaDevices.getUserMedia).toHaveBeenCalledWith({ audio: true });
    expect(track.stop).toHaveBeenCalledTimes(1);
  });

  it('leave the microphone closed when there is none, even if the outputs have no labels', async () => {
    const { mediaDevices } = fakeMediaDevices([device('s', 'audiooutput', 'Out')]);
    expect(await readLabelledDevices()).toEqual({ inputs: [], outputs: [device('s', 'audiooutput', '')] });
    expect(mediaDevices.getUserMedia).not.toHaveBeenCalled();
  });

  it('fail when the microphone is refused', async () => {
    const { mediaDevices } = fakeMediaDevices([device('m', 'audioinput', 'Mic')]);
    mediaDevices.getUserMedia.mockRejectedValueOnce(new DOMException('denied', 'NotAllowedError'));
    await expect(readLabelledDevices()).rejects.toThrow('denied');
  });
});
