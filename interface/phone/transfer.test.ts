import { describe, expect, it } from 'vitest';
import { sipfragStatus } from './transfer';

describe('sipfragStatus', () => {
  it.each<[string | undefined, number | undefined]>([
    ['SIP/2.0 100 Trying', 100],
    ['SIP/2.0 200 OK\r\n', 200],
    ['\r\n  SIP/2.0\t486 Busy Here', 486],
    ['SIP/2.0 603 Declined', 603],
    ['SIP/2.0 180', 180],
    ['SIP/2.0 2000 OK', undefined],
    ['SIP/2.0 20 OK', undefined],
    ['SIP/2.0 200x', undefined],
    ['SIP/2.0 200_', undefined],
    ['SIP/2.0200 OK', undefined],
    ['sip/2.0 200 OK', undefined],
    ['Status: SIP/2.0 200 OK', undefined],
    ['', undefined],
    [undefined, undefined],
  ])('%j gives %s', (body, status) => {
    expect(sipfragStatus(body)).toBe(status);
  });
});
