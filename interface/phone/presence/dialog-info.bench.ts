// Figures for the dialog-info reader on ordinary and hostile bodies of growing size: `npx vitest bench --run
// interface/phone/dialog-info.bench.ts`. Time per body should grow with its size, not with its square.
import { bench, describe } from 'vitest';
import { parseDialogInfo } from './dialog-info';

const dialog = '<dialog id="a" call-id="c" direction="recipient"><state>terminated</state></dialog>';

for (const kib of [64, 256, 1024]) {
  const size = kib * 1024;
  const bodies: Record<string, string> = {
    'many terminated dialogs': `<dialog-info>${dialog.repeat(Math.ceil(size / dialog.length))}</dialog-info>`,
    'unclosed state tags': '<state '.repeat(Math.ceil(size / 7)),
    'state tags sharing one >': `${'<state '.repeat(Math.ceil(size / 14))}>${' '.repeat(size / 2)}confirmed`,
  };
  describe(`${kib} KiB`, () => {
    for (const [name, body] of Object.entries(bodies)) bench(name, () => void parseDialogInfo(body));
  });
}
