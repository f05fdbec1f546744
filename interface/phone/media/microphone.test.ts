import { describe, expect, it, vi } from 'vitest';
import { openMicrophone } from './microphone';

describe('opening the microphone of a call', () => {
  it.each([
    ['NotAllowedError', 'Aðgangi að hljóðnema var hafnað'],
    ['SecurityError', 'Aðgangi að hljóðnema var hafnað'],
    ['NotFoundError', 'Enginn hljóðnemi fannst'],
    ['OverconstrainedError', 'Enginn hljóðnemi fannst'],
    ['NotReadableError', 'Hljóðneminn er í notkun annars staðar eða svarar ekki'],
    ['AbortError', 'Hljóðneminn er í notkun annars staðar eða svarar ekki'],
    ['TypeError', 'Ekki tókst að opna hljóðnemann'],
  ])('a browser refusal named %s reads "%s"', async (name, text) => {
    const getUserMedia = vi.fn(() => Promise.reject(new DOMException('refused', name)));
    vi.stubGlobal('navigator', { mediaDevices: { getUserMedia } });
    await expect(openMicrophone({ audio: true })).rejects.toThrow(text);
  });

  it('a page without media devices gets the general reason', async () => {
    vi.stubGlobal('navigator', {});
    await expect(openMicrophone({ audio: true })).rejects.toThrow('Ekki tókst að opna hljóðnemann');
  });
});
