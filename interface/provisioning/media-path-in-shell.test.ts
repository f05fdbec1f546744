import { describe, expect, it, vi } from 'vitest';

const asked = vi.hoisted(() => [] as unknown[]);
vi.mock('../bridge', () => ({
  insideShell: true,
  canReach: vi.fn(async (target: unknown) => {
    asked.push(target);
    return true;
  }),
}));

const { canReach } = await import('./media-path');

describe('canReach inside the shell', () => {
  it("asks the shell to try the document's probe address, and passes on its answer", async () => {
    expect(await canReach({ host: '10.0.0.1', port: 5061 })).toBe(true);
    expect(asked).toEqual([{ host: '10.0.0.1', port: 5061 }]);
  });
});
