import { describe, expect, it } from 'vitest';
import { errorText, hostOf, isDtmfKey, normalizeNumber, sipUri } from './numbers';

describe('normalizeNumber', () => {
  it.each([
    [' +354 555-1234 ', '+3545551234'],
    ['1002', '1002'],
    ['*8 1002#', '*81002#'],
    ['abc12d', '12'],
    ['12+34', '1234'],
    ['+', '+'],
    ['', ''],
    ['   ', ''],
    ['1000;transport=tcp?Replaces=x', '1000'],
    ['"Eve" <sip:1000@evil.example>', '1000'],
  ])('%j → %j', (input, expected) => {
    expect(normalizeNumber(input)).toBe(expected);
  });
});

describe('isDtmfKey', () => {
  it.each([
    ['5', true],
    ['*', true],
    ['#', true],
    ['', false],
    ['12', false],
    ['A', false],
    [' ', false],
  ])('%j → %s', (key, expected) => {
    expect(isDtmfKey(key)).toBe(expected);
  });
});

describe('sipUri and hostOf', () => {
  it('joins user and domain as they are', () => {
    expect(sipUri('1002', 'pbx.test')).toBe('sip:1002@pbx.test');
  });

  it.each([
    ['wss://pbx.test:8443/ws', 'pbx.test'],
    ['wss://PBX.Test/ws', 'pbx.test'],
    ['ws://127.0.0.1:8080', '127.0.0.1'],
    ['wss://[::1]:8443/ws', '[::1]'],
    ['not a url', ''],
    ['', ''],
  ])('hostOf(%j) → %j', (url, host) => {
    expect(hostOf(url)).toBe(host);
  });
});

describe('errorText', () => {
  it.each([
    [new Error('socket closed'), 'socket closed'],
    [new TypeError('bad'), 'bad'],
    ['plain text', 'plain text'],
    [404, '404'],
    [undefined, 'undefined'],
  ])('%o → %j', (failure, text) => {
    expect(errorText(failure)).toBe(text);
  });

  const throwing = () => {
    throw new Error('no text for you');
  };
  const errorWithThrowingMessage = new Error('x');
  Object.defineProperty(errorWithThrowingMessage, 'message', { get: throwing });
  it.each([
    ['an object without prototype', Object.create(null) as unknown, '[object Object]'],
    ['an object whose toString throws', { toString: throwing }, '[object Object]'],
    ['an error whose message throws', errorWithThrowingMessage, '[object Error]'],
    ['a symbol', Symbol('s'), 'Symbol(s)'],
  ])('%s still gives text', (_what, failure, text) => {
    expect(errorText(failure)).toBe(text);
  });
});
