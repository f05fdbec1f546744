import { describe, expect, it } from 'vitest';
import { directoryName } from './directory-name';

const contacts = [
  { name: 'Anna', extension: '201', softphone: '' },
  { name: 'Björn', extension: '202', softphone: '8202' },
  { name: 'Dóra', extension: '8202', softphone: '9203' },
];

describe('directoryName', () => {
  it.each([
    ['201', 'Anna'],
    ['9203', 'Dóra'],
    ['8202', 'Björn'], // Björn's softphone number comes before Dóra's extension
    [' 201', undefined],
    ['+201', undefined],
    ['', undefined], // Anna's empty softphone number is no match for a call without a number
    ['999', undefined],
  ])('%j names %j', (number, name) => {
    expect(directoryName(contacts, number)).toBe(name);
  });
});
