import { describe, expect, it } from 'vitest';
import {
  callActionSet,
  callKeyAction,
  callKeyLook,
  canDial,
  dialTarget,
  eraseLast,
  inputKeyAction,
  isFormField,
  pastedAddition,
  sendsDtmf,
  windowKeyAction,
} from './dial-rules';

describe('the number dialled from the typed text', () => {
  it.each([
    ['+354 555 1234', '+3545551234', true],
    ['0+354 555', '0354555', true],
    ['  +1102 ', '+1102', true],
    ['Jón 1102', '1102', true],
    ['*97', '*97', true],
    // Nothing with a digit: a lone plus, only star and hash, only letters.
    ['+', '+', false],
    [' + ', '+', false],
    ['*#', '*#', false],
    ['+*', '+*', false],
    ['abc', '', false],
    ['', '', false],
  ])('%j dials %j (dialable: %s)', (text, target, dialable) => {
    expect(dialTarget(text)).toBe(target);
    expect(canDial('registered', text)).toBe(dialable);
  });

  it.each(['offline', 'connecting', 'failed'] as const)('nothing is dialable while %s', (registration) => {
    expect(canDial(registration, '1102')).toBe(false);
  });
});

describe('the call key', () => {
  it.each([
    ['idle', true, 'call', { className: 'call', title: 'call', disabled: false }],
    ['idle', false, 'none', { className: 'call', title: 'call', disabled: true }],
    ['ringing', false, 'answer', { className: 'call', title: 'answer', disabled: false }],
    ['dialing', false, 'hangup', { className: 'hangup', title: 'hangup', disabled: false }],
    ['active', true, 'hangup', { className: 'hangup', title: 'hangup', disabled: false }],
  ] as const)('in %s with dialable %s: %s', (call, dialable, action, look) => {
    expect(callKeyAction(call, dialable)).toBe(action);
    expect(callKeyLook(call, dialable)).toEqual(look);
  });
});

describe('the in-call actions', () => {
  it.each([
    ['idle', false, false, 'none'],
    ['dialing', false, false, 'none'],
    ['ringing', false, false, 'none'],
    ['active', false, false, 'call'],
    ['active', true, false, 'transfer'],
    ['active', false, true, 'consult'],
    ['active', true, true, 'consult'],
  ] as const)('call %s, transfer mode %s, consult %s: %s', (call, transferMode, consulting, set) => {
    const consult = consulting ? { peer: '1103', answered: false } : undefined;
    expect(callActionSet({ call, consult }, transferMode)).toBe(set);
  });

  it.each([
    ['active', false, '5', true],
    ['active', false, '#', true],
    ['active', true, '5', false],
    ['active', false, 'a', false],
    ['active', false, '+', false],
    ['dialing', false, '5', false],
    ['ringing', false, '5', false],
    ['idle', false, '5', false],
  ] as const)('during %s (transfer mode %s) key %s sends DTMF: %s', (call, transferMode, key, sends) => {
    expect(sendsDtmf(call, transferMode, key)).toBe(sends);
  });
});

describe('keys on the window', () => {
  const press = (key: string, extra: Partial<Parameters<typeof windowKeyAction>[0]> = {}) =>
    windowKeyAction({ key, ctrlKey: false, altKey: false, metaKey: false, inFormField: false, ...extra });

  it.each([
    ['Enter', { kind: 'callOrHangup' }],
    ['Backspace', { kind: 'erase' }],
    ['5', { kind: 'type', char: '5' }],
    ['a', { kind: 'type', char: 'a' }],
    ['+', { kind: 'type', char: '+' }],
    ['ð', { kind: 'type', char: 'ð' }],
    [' ', { kind: 'ignore' }],
    ['ArrowLeft', { kind: 'ignore' }],
    ['Escape', { kind: 'ignore' }],
    ['Delete', { kind: 'ignore' }],
    ['F5', { kind: 'ignore' }],
  ])('%j: %j', (key, action) => {
    expect(press(key)).toEqual(action);
  });

  it.each([{ ctrlKey: true }, { altKey: true }, { metaKey: true }, { inFormField: true }])(
    'with %j every key keeps its normal effect',
    (extra) => {
      for (const key of ['Enter', 'Backspace', '1', 'v']) expect(press(key, extra)).toEqual({ kind: 'ignore' });
    },
  );
});

describe('keys in the number input', () => {
  it.each([
    ['Enter', { kind: 'callOrHangup' }],
    ['1', { kind: 'feedback', char: '1' }],
    [' ', { kind: 'feedback', char: ' ' }],
    ['x', { kind: 'feedback', char: 'x' }],
    ['Backspace', { kind: 'ignore' }],
    ['Tab', { kind: 'ignore' }],
  ])('%j: %j', (key, action) => {
    expect(inputKeyAction(key)).toEqual(action);
  });
});

describe('pasting outside a form field', () => {
  it.each([
    ['  +354 555 1234\n', '+354 555 1234'],
    ['1102', '1102'],
    [' \t\n ', undefined],
    ['', undefined],
  ])('%j appends %j', (text, addition) => {
    expect(pastedAddition(text)).toBe(addition);
  });
});

describe('erasing', () => {
  it.each([
    ['1102', '110'],
    ['1', ''],
    ['', ''],
    ['12😀', '12'],
  ])('%j becomes %j', (text, rest) => {
    expect(eraseLast(text)).toBe(rest);
  });
});

describe('form fields', () => {
  it.each([
    ['input', true],
    ['textarea', true],
    ['select', true],
    ['button', false],
    ['div', false],
  ])('%s: %s', (tag, field) => {
    expect(isFormField(document.createElement(tag))).toBe(field);
  });

  it('an input of another type counts too; no target does not', () => {
    const box = document.createElement('input');
    box.type = 'checkbox';
    expect(isFormField(box)).toBe(true);
    expect(isFormField(null)).toBe(false);
  });
});
