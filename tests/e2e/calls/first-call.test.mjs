// The first call after a start of the real program on a fresh profile, against far ends whose media goes only through
// the test PBX's TURN relay (as a PBX's media server would only answer an address it was offered): placed from the
// dialer after one start, answered in the main window after another, each heard both ways, and the phone's offer
// carries an address of its own that the far end can reach.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { launchFarEnds } from '../../../testbed/far-end/index.mjs';
import { eventually } from '../support/poll.mjs';
import { startSignedInShell, waitRegistered } from '../support/signed-in-shell.mjs';

describe('the first call after a start', () => {
  let bed;
  let farEnds;
  let bjarni;
  let jon;
  let page;

  before(async () => {
    bed = await startSignedInShell({ testbedOptions: { turn: true } });
    farEnds = await launchFarEnds(bed.testbed, { relayOnly: true });
    bjarni = await farEnds.register('1002', { incoming: { mode: 'answer' } });
    jon = await farEnds.register('5551201');
  });

  after(async () => {
    await farEnds?.close();
    await bed?.stop();
  });

  const evaluate = (source, ms) => page.evaluate(source, ms);

  /** Starts the program and waits until it is registered; from then on every peer connection it makes is kept. */
  async function startProgram() {
    const { shell } = await bed.launch();
    page = await shell.openPage();
    await page.waitFor(`document.readyState === 'complete'`);
    await waitRegistered(page, shell, 30000, bed.testbed);
    await evaluate(`window.__peerConnections = [];
      const Real = window.RTCPeerConnection;
      window.RTCPeerConnection = class extends Real {
        constructor(configuration) { super(configuration); window.__peerConnections.push(this); }
      };
      true`);
  }

  /**
   * The phone's side of its one call: the candidates of its offer or answer, its connection state, and the energy of
   * what it received over 1.5 s (measured on the received track: the engine's own statistic stays at zero while the
   * track plays through the call audio output).
   */
  const phoneSide = () =>
    evaluate(
      `(async () => {
        const [pc] = window.__peerConnections;
        const context = new AudioContext();
        await context.resume();
        const analyser = context.createAnalyser();
        const track = pc.getReceivers()[0].track;
        context.createMediaStreamSource(new MediaStream([track])).connect(analyser);
        const samples = new Float32Array(analyser.fftSize);
        let heard = 0;
        for (let round = 0; round < 30; round++) {
          await new Promise((resolve) => setTimeout(resolve, 50));
          analyser.getFloatTimeDomainData(samples);
          for (const sample of samples) heard += sample * sample;
        }
        await context.close();
        return {
          count: window.__peerConnections.length,
          candidates: (pc.localDescription?.sdp ?? '')
            .split('\\r\\n')
            .filter((line) => line.startsWith('a=candidate:')),
          connectionState: pc.connectionState,
          heard,
        };
      })()`,
      10000,
    );

  const status = () => evaluate(`document.querySelector('main .status')?.textContent ?? null`);
  const waitStatus = (text) =>
    eventually(async () => (await status()) === text, 15000, `status never read ${JSON.stringify(text)}`);

  /** The phone's one call is heard both ways and offered an address of its own; then it is hung up from the phone. */
  async function expectHeardBothWays(farEnd, id, since) {
    await farEnd.expectAudio(id, { timeoutMs: 15000 });
    const side = await eventually(
      async () => {
        const seen = await phoneSide();
        if (seen.connectionState !== 'connected' || !(seen.heard > 0)) throw new Error(JSON.stringify(seen));
        return seen;
      },
      15000,
      'the phone hears nothing',
    );
    assert.equal(side.count, 1);
    assert.ok(
      side.candidates.some((line) => / 127\.0\.0\.1 \d+ typ host/.test(line)),
      `no usable address of its own in: ${side.candidates.join(' | ')}`,
    );
    await evaluate(`(document.querySelector('.keys button.hangup').click(), true)`);
    await farEnd.waitFor('ended', { id }, { since, timeoutMs: 10000 });
    await waitStatus('Tilbúið');
  }

  it('placed from the dialer: heard both ways', async () => {
    await startProgram();
    const since = await bjarni.nextSeq();
    await evaluate(`(() => {
      const input = document.querySelector('main.dialer header input');
      input.value = '1002';
      input.dispatchEvent(new Event('input', { bubbles: true }));
      return true;
    })()`);
    await page.waitFor(`!document.querySelector('.keys button.call').disabled`);
    await evaluate(`(document.querySelector('.keys button.call').click(), true)`);
    const { id } = await bjarni.waitForIncoming({ since, timeoutMs: 15000 });
    await waitStatus('Í símtali · 1002');
    await expectHeardBothWays(bjarni, id, since);
  });

  it('answered in the main window: heard both ways', async () => {
    await startProgram();
    const since = await jon.nextSeq();
    const id = await jon.call('1101');
    await page.waitFor(`document.querySelector('main .status')?.textContent.includes('Jón Sigurðsson')`, 15000);
    await evaluate(`(document.querySelector('.keys button.call').click(), true)`);
    await jon.waitFor('confirmed', { id }, { since });
    await waitStatus('Í símtali · Jón Sigurðsson');
    await expectHeardBothWays(jon, id, since);
  });
});
