import { describe, expect, it, vi } from 'vitest';
import type { DirectoryEntry } from '../shared/directory-entry';
import type { PresenceState } from '../shared/phone-state';
import { PresenceWatch, watchedNumbers } from './presence';
import type { SipAgent, SipNotification } from '../shared/sip-agent';

const confirmed = '<dialog-info><dialog id="1"><state>confirmed</state></dialog></dialog-info>';
const early = '<dialog-info><dialog id="1"><state>early</state></dialog></dialog-info>';
const terminated = '<dialog-info><dialog id="1"><state>terminated</state></dialog></dialog-info>';

const anna: DirectoryEntry = { name: 'Anna', extension: '1001', softphone: '1101' };
const bjarni: DirectoryEntry = { name: 'Bjarni', extension: '1002', softphone: '1102' };

/** Just the subscription side of an agent: every subscription it made, with its NOTIFY handler and log. */
function subscriptionAgent() {
  const log: string[] = [];
  const handlers = new Map<string, (notification: SipNotification) => void>();
  const agent = {
    dialogSubscription(target: string, expires: number, headers: string[], onNotify: (n: SipNotification) => void) {
      if (!/^sip:[^@\s]+@[^@\s]+$/.test(target)) throw new Error(`bad address ${target}`);
      log.push(`make ${target} ${expires} ${headers.join('|')}`);
      handlers.set(target, onNotify);
      return {
        subscribe: () => {
          log.push(`subscribe ${target}`);
          return target.includes('1101') ? Promise.reject(new Error('refused')) : Promise.resolve();
        },
        dispose: () => {
          log.push(`dispose ${target}`);
          return Promise.reject(new Error('socket closed'));
        },
      };
    },
  } as unknown as SipAgent;
  /** A NOTIFY to the subscription of a number; yields how often it was accepted (synchronously). */
  const notify = (number: string, body: string): number => {
    let accepted = 0;
    handlers.get(`sip:${number}@pbx.test`)!({ body, accept: () => (accepted++, Promise.resolve()) });
    return accepted;
  };
  return { agent, log, notify };
}

/** A watch of `contacts` that publishes at once, or when `frame` is called if `frames` is set. */
function watchOf(contacts: DirectoryEntry[], frames = false) {
  const published: Record<string, PresenceState>[] = [];
  const host = {
    list: contacts,
    contacts: () => host.list,
    publish: (presence: Record<string, PresenceState>) => published.push(presence),
  };
  const pending: (() => void)[] = [];
  const watch = new PresenceWatch(host, (publish) => (frames ? pending.push(publish) : publish()));
  const frame = () => pending.splice(0).forEach((publish) => publish());
  return { watch, published, host, frame };
}

describe('watchedNumbers', () => {
  it.each<[string, DirectoryEntry[], string[]]>([
    ['both numbers of each colleague in order', [anna, bjarni], ['1001', '1101', '1002', '1102']],
    ['a number listed twice once', [anna, { name: 'Desk', extension: '1101', softphone: '1001' }], ['1001', '1101']],
    ['an empty second number left out', [{ name: 'A', extension: '1001', softphone: '' }], ['1001']],
    ['a missing second number left out', [{ name: 'A', extension: '1001' } as DirectoryEntry], ['1001']],
    [
      'one number written two ways once, as dialled',
      [{ name: 'A', extension: '1002', softphone: '' }, { name: 'B', extension: '10-02', softphone: ' 1 0 0 2' }],
      ['1002'],
    ],
    ['a number without a digit left out', [{ name: 'A', extension: 'skiptiborð', softphone: '+' }], []],
  ])('%s', (_name, contacts, numbers) => {
    expect(watchedNumbers(contacts)).toEqual(numbers);
  });
});

describe('PresenceWatch', () => {
  it('subscribes once per number with the dialog package, Expires 600 and the Accept header', () => {
    const { agent, log } = subscriptionAgent();
    const shared = { name: 'Shared', extension: '1002', softphone: '1001' };
    const bad = { name: 'Bad', extension: 'x@evil.test', softphone: '+' };
    watchOf([anna, shared, bad]).watch.watch(agent, 'pbx.test', () => true);
    expect(log).toEqual([
      'make sip:1001@pbx.test 600 Accept: application/dialog-info+xml',
      'subscribe sip:1001@pbx.test',
      'make sip:1101@pbx.test 600 Accept: application/dialog-info+xml',
      'subscribe sip:1101@pbx.test',
      'make sip:1002@pbx.test 600 Accept: application/dialog-info+xml',
      'subscribe sip:1002@pbx.test',
    ]);
  });

  it('merges the two numbers of each colleague, and a shared number counts for both', () => {
    const { agent, notify } = subscriptionAgent();
    const shared = { name: 'Shared', extension: '1002', softphone: '1101' };
    const { watch, published } = watchOf([anna, shared]);
    watch.watch(agent, 'pbx.test', () => true);
    expect(published).toEqual([]);
    expect(notify('1001', '')).toBe(1);
    expect(published.at(-1)).toEqual({ '1001': 'unknown', '1002': 'unknown' });
    notify('1101', early);
    expect(published.at(-1)).toEqual({ '1001': 'ringing', '1002': 'ringing' });
    notify('1001', confirmed);
    expect(published.at(-1)).toEqual({ '1001': 'busy', '1002': 'ringing' });
    notify('1101', terminated);
    notify('1001', terminated);
    expect(published.at(-1)).toEqual({ '1001': 'idle', '1002': 'idle' });
    expect(watch.stateOf('1101')).toBe('idle');
    expect(published).toHaveLength(5);
    expect(published[3]).not.toBe(published[4]);
  });

  it('accepts but ignores NOTIFYs once its agent is no longer the current one', () => {
    const { agent, notify } = subscriptionAgent();
    const { watch, published } = watchOf([anna]);
    let live = true;
    watch.watch(agent, 'pbx.test', () => live);
    live = false;
    expect(notify('1001', confirmed)).toBe(1);
    expect(published).toEqual([]);
    expect(watch.stateOf('1001')).toBeUndefined();
  });

  it('ends the old subscriptions when it watches anew, and keeps the published map until the next NOTIFY', () => {
    const { agent, log, notify } = subscriptionAgent();
    const { watch, published, host } = watchOf([anna]);
    watch.watch(agent, 'pbx.test', () => true);
    notify('1001', confirmed);
    host.list = [bjarni];
    log.length = 0;
    watch.watch(agent, 'pbx.test', () => true);
    expect(log.slice(0, 2)).toEqual(['dispose sip:1001@pbx.test', 'dispose sip:1101@pbx.test']);
    expect(watch.stateOf('1001')).toBeUndefined();
    expect(published).toHaveLength(1);
    notify('1102', early);
    expect(published.at(-1)).toEqual({ '1002': 'ringing' });
  });

  it('keeps the subscriptions when only the states are forgotten (connection lost)', () => {
    const { agent, log, notify } = subscriptionAgent();
    const { watch, published } = watchOf([anna]);
    watch.watch(agent, 'pbx.test', () => true);
    notify('1001', confirmed);
    watch.forgetStates();
    expect(watch.stateOf('1001')).toBeUndefined();
    expect(log.some((line) => line.startsWith('dispose'))).toBe(false);
    notify('1101', early);
    expect(published.at(-1)).toEqual({ '1001': 'ringing' });
  });

  it('publishes the changes of one frame together, and nothing for a NOTIFY that changes nothing', () => {
    const { agent, notify } = subscriptionAgent();
    const { watch, published, frame } = watchOf([anna, bjarni], true);
    watch.watch(agent, 'pbx.test', () => true);
    notify('1001', '');
    notify('1101', early);
    notify('1002', terminated);
    expect(published).toEqual([]);
    frame();
    expect(published).toEqual([{ '1001': 'ringing', '1002': 'idle' }]);
    notify('1101', early);
    frame();
    expect(published).toHaveLength(1);
    notify('1102', confirmed);
    frame();
    expect(published.at(-1)).toEqual({ '1001': 'ringing', '1002': 'busy' });
    expect(published).toHaveLength(2);
  });

  it('publishes nothing for a frame whose states were forgotten before it came', () => {
    const { agent, notify } = subscriptionAgent();
    const { watch, published, frame } = watchOf([anna], true);
    watch.watch(agent, 'pbx.test', () => true);
    notify('1001', confirmed);
    watch.forgetStates();
    frame();
    expect(published).toEqual([]);
  });
});
