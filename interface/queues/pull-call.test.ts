import { describe, expect, it, vi } from 'vitest';
import { pullWaitingCall } from './pull-call';

describe('pullWaitingCall', () => {
  it('expects the call before the request goes out, and keeps expecting it once the PBX took the pull', async () => {
    const order: string[] = [];
    const phone = { expectPull: vi.fn((id?: string) => order.push(`expect ${id}`)) };
    const request = vi.fn(async (id: string) => void order.push(`request ${id}`));
    await expect(pullWaitingCall(phone, '42', request)).resolves.toBe('pulled');
    expect(order).toEqual(['expect 42', 'request 42']);
  });

  it.each([
    ['call_gone', 'gone'],
    ['pull answered 409', 'failed'],
    ['signal timed out', 'failed'],
    ['Failed to fetch', 'failed'],
  ])('a pull refused with "%s" is %s and stops expecting the call', async (message, outcome) => {
    const phone = { expectPull: vi.fn() };
    const request = vi.fn(() => Promise.reject(new Error(message)));
    await expect(pullWaitingCall(phone, 'a', request)).resolves.toBe(outcome);
    expect(phone.expectPull.mock.calls).toEqual([['a'], [undefined]]);
  });
});
