import { describe, expect, it } from 'vitest';
import { labelOf, presenceLabels, problemLabels, registrationLabels, Texts } from './texts';

describe('text table', () => {
  const entries = Object.entries(Texts);

  it('holds 90 texts, none empty and none with leading or trailing spaces', () => {
    expect(entries).toHaveLength(90);
    for (const [key, text] of entries) expect(text, key).toBe(text.trim());
    for (const [key, text] of entries) expect(text, key).not.toBe('');
  });

  it('writes every ellipsis as the one character U+2026, last', () => {
    const withEllipsis = entries.filter(([, text]) => text.includes('\u2026') || text.includes('...'));
    expect(withEllipsis.map(([key]) => key).sort()).toEqual(
      ['connecting', 'dialing', 'loading', 'signingIn', 'updateChecking', 'updateInstalling'].sort(),
    );
    for (const [key, text] of withEllipsis) {
      expect(text, key).not.toContain('...');
      expect(text.split('\u2026'), key).toHaveLength(2);
      expect(text.endsWith('\u2026'), key).toBe(true);
    }
  });

  it('puts an em dash in the sign-in link and {version} in exactly the three update texts', () => {
    expect(Texts.signInWaiting).toBe('Innskráning bíður þín \u2014 smelltu hér');
    const versioned = entries.filter(([, text]) => text.includes('{'));
    expect(versioned.map(([key]) => key).sort()).toEqual(['updateAvailable', 'updateInstalling', 'updateWaiting']);
  });
});

describe('label maps', () => {
  const tables = [
    [
      registrationLabels,
      [
        ['offline', 'Ótengt'],
        ['connecting', 'Tengist…'],
        ['registered', 'Tilbúið'],
        ['failed', 'Skráning mistókst'],
      ],
    ],
    [
      problemLabels,
      [
        ['transfer-failed', 'Flutningur mistókst'],
        ['hold-failed', 'Ekki tókst að setja í bið'],
        ['registration-refused', 'Símstöðin hafnaði innskráningu'],
      ],
    ],
    [
      presenceLabels,
      [
        ['idle', 'Laus'],
        ['ringing', 'Hringir'],
        ['busy', 'Á tali'],
        ['unknown', 'Óþekkt staða'],
      ],
    ],
  ] as const;

  it.each(tables)('maps every state value to its text (%#)', (labels, pairs) => {
    expect(Object.entries(labels)).toEqual(pairs);
    for (const [value, text] of pairs) expect(labelOf(labels as Readonly<Record<string, string>>, value)).toBe(text);
  });

  it('gives no text for a value outside the map', () => {
    expect(labelOf(registrationLabels, 'toString')).toBe('');
    expect(labelOf(problemLabels, undefined)).toBe('');
  });
});
