import { beforeEach, describe, expect, it, vi } from 'vitest';
import {
  accountSettingsKey,
  loadAccountSettings,
  manualAccountProblem,
  manualStartOptions,
  saveAccountSettings,
} from './account-settings';
import { connectManualAccount, disconnectManualAccount } from './manual-account';

const server = 'wss://pbx.test:8443/ws';

beforeEach(() => {
  localStorage.clear();
});

describe('loadAccountSettings', () => {
  it.each([
    ['nothing stored', undefined, { wsUrl: server, extension: '', displayName: '' }],
    ['text that is not JSON', '{oops', { wsUrl: server, extension: '', displayName: '' }],
    ['JSON null', 'null', { wsUrl: server, extension: '', displayName: '' }],
    ['an empty server', '{"wsUrl":"","extension":"1001"}', { wsUrl: server, extension: '1001', displayName: '' }],
    [
      'a full record with a key of another version',
      '{"wsUrl":"wss://other.test/ws","extension":"7","displayName":"Anna","theme":"dark"}',
      { wsUrl: 'wss://other.test/ws', extension: '7', displayName: 'Anna', theme: 'dark' },
    ],
    [
      'fields that are not text',
      '{"extension":1001,"displayName":null}',
      { wsUrl: server, extension: '', displayName: '' },
    ],
  ])('%s', (_, stored, wanted) => {
    if (stored !== undefined) localStorage.setItem(accountSettingsKey, stored);
    expect(loadAccountSettings()).toEqual(wanted);
  });

  it('reads back what was saved, whole', () => {
    saveAccountSettings({ wsUrl: server, extension: '1001', displayName: '' });
    const stored = { wsUrl: server, extension: '1001', displayName: '' };
    expect(JSON.parse(localStorage.getItem(accountSettingsKey)!)).toEqual(stored);
    expect(loadAccountSettings()).toEqual(stored);
  });
});

describe('the manual account', () => {
  const settings = (wsUrl: string, extension = '1001') => ({ wsUrl, extension, displayName: '' });

  it.each([
    [settings(server), 'pw', undefined],
    [settings(server, ''), 'pw', 'no-extension'],
    [settings(server), '', 'no-password'],
    [settings(''), 'pw', 'bad-server'],
    [settings('pbx.test'), 'pw', 'bad-server'],
    [settings('ws://pbx.test/ws'), 'pw', 'bad-server'],
    [settings('https://pbx.test/ws'), 'pw', 'bad-server'],
    [settings('wss://'), 'pw', 'bad-server'],
  ])('%j with password %j: %s', (given, password, problem) => {
    expect(manualAccountProblem(given, password)).toBe(problem);
  });

  it('starts the phone with the SIP account only, the display name left out when empty', () => {
    expect(manualStartOptions({ wsUrl: server, extension: '1001', displayName: '' }, 'pw')).toEqual({
      wsUrl: server,
      extension: '1001',
      password: 'pw',
    });
    expect(manualStartOptions({ wsUrl: server, extension: '1001', displayName: 'Anna', x: 1 }, 'pw')).toEqual({
      wsUrl: server,
      extension: '1001',
      password: 'pw',
      displayName: 'Anna',
    });
  });

  it('connect: stops the automatic sign-in, then starts the phone without waiting; a rejection is caught', async () => {
    const order: string[] = [];
    const phone = { start: vi.fn(() => (order.push('start'), Promise.reject(new Error('refused')))) };
    const problem = connectManualAccount(phone, settings(server), 'pw', () => order.push('manual'));
    expect(problem).toBeUndefined();
    expect(order).toEqual(['manual', 'start']);
    await Promise.resolve();
  });

  it('connect with a malformed server: says so, and starts nothing', () => {
    const phone = { start: vi.fn(() => Promise.resolve(true)) };
    const onManual = vi.fn();
    expect(connectManualAccount(phone, settings('http://pbx.test'), 'pw', onManual)).toBe('bad-server');
    expect(onManual).toHaveBeenCalledOnce();
    expect(phone.start).not.toHaveBeenCalled();
  });

  it('disconnect: stops the automatic sign-in, then the phone', () => {
    const order: string[] = [];
    disconnectManualAccount({ stop: () => (order.push('stop'), Promise.reject(new Error('gone'))) }, () =>
      order.push('manual'),
    );
    expect(order).toEqual(['manual', 'stop']);
  });

  it('never stores the password', () => {
    saveAccountSettings({ ...settings(server), displayName: 'Anna' });
    connectManualAccount({ start: () => Promise.resolve(true) }, settings(server), 'secret-pw', () => undefined);
    expect(JSON.stringify({ ...localStorage })).not.toContain('secret-pw');
  });
});
