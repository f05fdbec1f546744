// The queue panel and the call history in the real shell's main window under Xvfb, signed in through the test
// PBX's sign-in page: waiting callers with growing waits, the history in Icelandic, no polling while the window is
// hidden and one poll as soon as it is shown. Saves the screenshots of both views.
import assert from 'node:assert/strict';
import { mkdir, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';
import { launchFarEnds } from '../../../testbed/far-end/index.mjs';
import { startTestbed } from '../../../testbed/index.mjs';
import { startDisplay, xTool } from '../support/display.mjs';
import { artifactsDir, launchShell, makeUserHome, submitSignInForm, testEngineFlags, trustCa } from '../support/shell.mjs';
import { within } from '../support/phone-harness.mjs';
import { shellCall } from '../support/shell-bridge.mjs';
import { eventually } from '../support/poll.mjs';
import { programWindows, windowInfo } from '../support/x11.mjs';

const shots = path.join(artifactsDir, 'screenshots');

const minute = 60000;
const day = 24 * 60 * minute;
const now = Date.now();
/** Stored before sign-in: calls of today and of earlier days, one from a colleague in the directory. */
const storedHistory = [
  { number: '1102', direction: 'out', outcome: 'answered', at: now - 5 * minute, seconds: 125 },
  { number: '5551201', name: 'Jón Sigurðsson', direction: 'in', outcome: 'missed', at: now - 40 * minute },
  { number: '5551202', name: 'Katrín Einarsdóttir', direction: 'in', outcome: 'elsewhere', at: now - day },
  { number: '5551203', direction: 'out', outcome: 'no-answer', at: now - 3 * day, seconds: 0 },
  { number: '1003', direction: 'in', outcome: 'answered', at: now - 9 * day, seconds: 3725 },
];

describe('queues and history in the real window', () => {
  let screen;
  let testbed;
  let home;
  let shell;
  let page;
  let farEnds;

  const evaluate = (source) => page.evaluate(source);
  const rows = (selector) =>
    evaluate(`[...document.querySelectorAll(${JSON.stringify(selector)})].map((li) => ({
      className: li.className,
      name: li.querySelector('.name')?.textContent,
      detail: li.querySelector('.detail')?.textContent,
    }))`);
  const queueRequests = () => testbed.control.requests('queues').length;
  const screenshot = async (name) => {
    const { data } = await page.send('Page.captureScreenshot', { format: 'png' });
    await writeFile(path.join(shots, name), Buffer.from(data, 'base64'));
  };

  before(async () => {
    await mkdir(shots, { recursive: true });
    screen = await startDisplay();
    testbed = await startTestbed({ turn: false });
    home = await makeUserHome();
    await trustCa(home, testbed.ca.path);
    shell = await launchShell({
      displayEnv: screen.env,
      home,
      engineFlags: [...testEngineFlags, `"--host-resolver-rules=MAP ${testbed.hostname} 127.0.0.1"`],
    });
    page = await shell.openPage();
    await page.waitFor(`document.readyState === 'complete'`);
    // The user signs in on the PBX's own page, in the sign-in window.
    const login = testbed.users.staff.find((user) => user.login === 'anna');
    await submitSignInForm(shell.port, login, 30000);
    await page.waitFor(`document.querySelector('.rail .presence-registered') !== null`, 30000);
    // The history and the open queues panel as a returning user left them, read as the page starts again; the
    // session cookie now signs the page in without a form.
    await page.reload(`localStorage.setItem('softphone.history', ${JSON.stringify(JSON.stringify(storedHistory))}),
      localStorage.setItem('softphone.queuesOpen', 'open')`);
    await page.waitFor(`document.querySelector('.rail .presence-registered') !== null`, 30000);
    testbed.queues.add({ queue: 'thjonusta', name: 'Katrín Einarsdóttir', number: '5551202', waitedSeconds: 116 });
    testbed.queues.add({ queue: 'thjonusta', number: '5551203', waitedSeconds: 42 });
    testbed.queues.add({ queue: 2, name: 'Jón Sigurðsson', number: '5551201', waitedSeconds: 3720 });
  });

  after(async () => {
    await farEnds?.close();
    await shell?.stop();
    await testbed?.stop();
    await screen?.stop();
    await home?.remove();
  });

  it('shows the waiting callers with waits that grow, and the count on the rail', async () => {
    await page.waitFor(`document.querySelectorAll('aside.queues li').length === 3`, 45000);
    const first = await rows('aside.queues li');
    assert.deepEqual(
      first.map((r) => r.name),
      ['Katrín Einarsdóttir', '5551203', 'Jón Sigurðsson'],
    );
    assert.match(first[0].detail, /^5551202 · 1:5\d$/);
    assert.match(first[2].detail, /^5551201 · 1:02:0\d$/);
    assert.equal(await evaluate(`document.querySelector('.rail .badge')?.textContent`), '3');
    await page.waitFor(`document.querySelector('aside.queues li .late')?.textContent.startsWith('2:0')`, 10000);
    const later = await rows('aside.queues li');
    assert.notEqual(later[1].detail, first[1].detail);
    await sleep(300);
    await screenshot('queues-panel.png');
  });

  it('keeps the queue icon in sight beside the count of a long queue', async () => {
    // How much of the icon the badge covers, as a share of the icon's box.
    const badgeOverIcon = () =>
      evaluate(`(() => {
        const button = document.querySelector('.rail button[title^="Biðraðir"]');
        const icon = button.querySelector('svg.icon').getBoundingClientRect();
        const badge = button.querySelector('.badge');
        const box = badge.getBoundingClientRect();
        const across = Math.max(0, Math.min(icon.right, box.right) - Math.max(icon.left, box.left));
        const down = Math.max(0, Math.min(icon.bottom, box.bottom) - Math.max(icon.top, box.top));
        return { count: badge.textContent, covered: (across * down) / (icon.width * icon.height) };
      })()`);
    const few = await badgeOverIcon();
    assert.equal(few.count, '3');
    const calls = Array.from({ length: 2000 }, (_, i) => ({ id: `m${i}`, name: `Innhringjandi ${i}`, wait: i }));
    testbed.control.set('queues', { status: 200, body: { queues: [{ queue: 2, name: 'Reikningar', calls }] } });
    await page.waitFor(`document.querySelector('.rail .badge')?.textContent === '2000'`, 10000);
    await sleep(300);
    await screenshot('queues-rail-long-queue.png');
    const many = await badgeOverIcon();
    assert.ok(many.covered <= few.covered + 0.01, `the badge covers ${JSON.stringify({ few, many })} of the icon`);
    testbed.control.clear('queues');
    await page.waitFor(`document.querySelector('.rail .badge')?.textContent === '3'`, 10000);
  });

  it('lists the history with Icelandic times, names from the directory and outcomes', async () => {
    await evaluate(`document.querySelector('.rail button[title="Símtöl"]').click()`);
    await page.waitFor(`document.querySelectorAll('main.history li').length === ${storedHistory.length}`);
    const shown = await rows('main.history li');
    assert.deepEqual(
      shown.map((r) => r.className),
      storedHistory.map((r) => r.outcome),
    );
    assert.deepEqual(
      shown.map((r) => r.name),
      ['Bjarni Þórsson', 'Jón Sigurðsson', 'Katrín Einarsdóttir', '5551203', 'Guðrún Ólafsdóttir'],
    );
    const time = new Date(storedHistory[0].at);
    const hhmm = `${String(time.getHours()).padStart(2, '0')}:${String(time.getMinutes()).padStart(2, '0')}`;
    assert.equal(shown[0].detail, `1102 · ${hhmm} · 2:05`);
    assert.match(shown[1].detail, /^5551201 · \d\d:\d\d · Ósvarað$/);
    // Another day: the day, the Icelandic month abbreviation, then the time.
    const otherDay = String.raw`\d{1,2}\. [a-záéíóúýþæö]+\.? \d\d:\d\d`;
    assert.match(shown[2].detail, new RegExp(`^5551202 · ${otherDay} · Svarað annars staðar$`));
    assert.match(shown[3].detail, new RegExp(`^${otherDay} · Náðist ekki$`));
    assert.match(shown[4].detail, /^1003 · .* · 1:02:05$/);
    await sleep(300);
    await screenshot('history.png');
  });

  it('pulls a waiting caller: the call is answered by itself and the caller hears the phone', async () => {
    farEnds = await launchFarEnds(testbed);
    const katrin = await farEnds.register('5551202');
    const since = await katrin.nextSeq();
    testbed.queues.clearCalls();
    await page.waitFor(`document.querySelectorAll('aside.queues li').length === 0`, 10000);
    const waiting = katrin.waitInQueue(testbed, 2, { name: 'Katrín Einarsdóttir' });
    const button = `[...document.querySelectorAll('aside.queues li')]
      .find((li) => li.querySelector('.name').textContent === 'Katrín Einarsdóttir')?.querySelector('button')`;
    await page.waitFor(`${button}?.disabled === false`, 10000);
    await evaluate(`${button}.click()`);
    const call = await within(waiting.pulled, 15000, async () =>
      'the pulled call: ' + JSON.stringify({
        pulls: testbed.control.requests('pull').map((r) => [r.method, r.status, r.body]),
        problem: await evaluate(`document.querySelector('.notice.problem')?.textContent ?? null`),
      }),
    );
    await katrin.waitFor('confirmed', { id: call }, { since, timeoutMs: 15000 });
    await katrin.expectAudio(call);
    // The window shows the dialpad with the call going on, and nothing is left to pull.
    await page.waitFor(`document.querySelector('.rail button[title="Takkaborð"]')?.classList.contains('active')`);
    await page.waitFor(`document.querySelectorAll('aside.queues li').length === 0`, 10000);
    await katrin.hangup(call);
    // The pulled call is in the history as an answered incoming call.
    await evaluate(`document.querySelector('.rail button[title="Símtöl"]').click()`);
    await page.waitFor(`document.querySelector('main.history li')?.className === 'answered'`);
    const [newest] = await rows('main.history li');
    assert.equal(newest.name, 'Katrín Einarsdóttir');
  });

  it('makes no queue requests while the window is hidden, and polls at once when it is shown', async () => {
    const [main] = await programWindows(screen.env);
    await xTool(screen.env, 'wmctrl', ['-i', '-c', String(main.id)]);
    await eventually(async () => !(await windowInfo(screen.env, main.id)).mapped, 10000, 'the main window hid');
    await page.waitFor(`document.visibilityState === 'hidden'`, 10000);
    await sleep(500);
    const hiddenFrom = queueRequests();
    // With the panel open it polls every 3 s while shown.
    await sleep(10000);
    assert.equal(queueRequests(), hiddenFrom, 'no request while hidden');
    const reply = await shellCall(page, 'show_main');
    assert.equal(reply.ok, true, JSON.stringify(reply));
    await page.waitFor(`document.visibilityState === 'visible'`, 10000);
    await eventually(() => queueRequests() > hiddenFrom, 1500, 'a poll as soon as the window is shown');
  });
});
