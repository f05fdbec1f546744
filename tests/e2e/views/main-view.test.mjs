// The built page in Chromium against the test PBX: the main view signs in and registers, the rail switches views,
// the status line follows real registration and calls in its order of precedence, and the texts and the style
// sheet's classes are those of the page as rendered.
import assert from 'node:assert/strict';
import { rmSync } from 'node:fs';
import { after, before, describe, it } from 'node:test';
import { launchFarEnds } from '../../../testbed/far-end/index.mjs';
import { startTestbed } from '../../../testbed/index.mjs';
import { buildPage, servePage } from '../support/main-view-bed.mjs';
import { launchBrowser } from '../support/phone-harness.mjs';

describe('the main view in Chromium', () => {
  let dir;
  let server;
  let testbed;
  let browser;
  let farEnds;
  let page;
  const far = {};
  const errors = [];

  before(async () => {
    dir = await buildPage();
    server = await servePage(dir);
    // Outside the shell the office network is never reachable, so calls take the TURN relay.
    testbed = await startTestbed({ allowedOrigins: [server.origin] });
    browser = await launchBrowser(testbed);
    await browser.context.addCookies([/** @type {any} */ (testbed.createSession('anna'))]);
    farEnds = await launchFarEnds(testbed);
    far.bjarni = await farEnds.register('1002', { incoming: { mode: 'manual' } });
    far.gudrun = await farEnds.register('1003', { incoming: { mode: 'manual' } });
    far.jon = await farEnds.register('5551201');
    far.markup = await farEnds.register('5551202', { displayName: '<img src=x onerror=window.owned=1>Katrín' });
    page = await browser.context.newPage();
    page.on('pageerror', (error) => errors.push(error));
    await page.setViewportSize({ width: 360, height: 640 });
  });

  after(async () => {
    await farEnds?.close();
    await browser?.close();
    await testbed?.stop();
    await server?.close();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  const status = () => page.textContent('main .status');
  const waitStatus = (text, timeout = 10000) =>
    page.waitForFunction((t) => document.querySelector('main .status')?.textContent === t, text, { timeout });
  const railTitles = (selector) => page.$$eval(`.rail ${selector}`, (nodes) => nodes.map((node) => node.title));
  const input = () => page.locator('main.dialer input');
  const callKey = () => page.locator('.keys button.call, .keys button.hangup').last();
  const action = (label) => page.locator('.call-actions button', { hasText: label });

  it('signs in through the configuration service and shows the phone registered', async () => {
    testbed.control.set('config', { delayMs: 1500, times: 1 });
    await page.goto(server.origin);
    await waitStatus('Sæki stillingar…', 5000);
    await waitStatus('Tilbúið', 20000);
    assert.equal(await page.getAttribute('.mark', 'title'), 'Tilbúið');
    assert.equal(await page.getAttribute('.mark .presence', 'class'), 'presence presence-registered');
    assert.deepEqual(await railTitles('.active'), ['Takkaborð']);
  });

  it('switches views from the rail and marks the current one', async () => {
    const views = [
      ['Símtöl', 'main.history', 'Símtöl'],
      ['Stillingar', 'main.settings', 'Aðgangur'],
      ['Takkaborð', 'main.dialer', null],
    ];
    for (const [title, view, heading] of views) {
      await page.click(`.rail button[title="${title}"]`);
      assert.deepEqual(await railTitles('.active'), [title]);
      assert.equal(await page.locator('main').count(), 1);
      assert.equal(await page.locator(view).count(), 1, view);
      if (heading) assert.equal(await page.textContent(`${view} h1`), heading);
    }
    // The dialpad keeps nothing across a switch.
    await input().fill('1234');
    await page.click('.rail button[title="Símtöl"]');
    await page.click('.rail button[title="Takkaborð"]');
    assert.equal(await input().inputValue(), '');
  });

  it('shows registration, a call and its consult in the order of precedence', async () => {
    const since = { bjarni: await far.bjarni.nextSeq(), gudrun: await far.gudrun.nextSeq() };
    /** @type {[string, () => any, string][]} */
    const steps = [
      ['dial a colleague', async () => (await input().fill('1002'), await input().press('Enter')), 'Hringi… · 1002'],
      [
        'the colleague answers',
        async () => far.bjarni.answer((await far.bjarni.waitForIncoming({ since: since.bjarni })).id),
        'Í símtali · 1002',
      ],
      ['hold', () => action('Setja í bið').click(), 'Í bið · 1002'],
      ['resume', () => action('Taka úr bið').click(), 'Í símtali · 1002'],
      [
        'consult another colleague',
        async () => {
          await action('Flytja').click();
          await input().fill('1003');
          await action('Flytja með kynningu').click();
        },
        'Hringi… · 1003 — 1002 í bið',
      ],
      [
        'the other colleague answers',
        async () => far.gudrun.answer((await far.gudrun.waitForIncoming({ since: since.gudrun })).id),
        'Kynning · 1003 — 1002 í bið',
      ],
      ['back to the caller', () => action('Aftur í símtal').click(), 'Í símtali · 1002'],
      [
        'a blind transfer to a number nobody has',
        async () => {
          await action('Flytja').click();
          await input().fill('9999');
          await action('Flytja beint').click();
        },
        'Flutningur mistókst',
      ],
      ['hang up', () => callKey().click(), 'Tilbúið'],
      ['a caller rings', () => far.jon.call('1101'), 'Símtal berst · Jón Sigurðsson'],
      ['decline', () => page.click('.keys button[title="Hafna"]'), 'Tilbúið'],
      // A caller's name is text, whatever it holds.
      [
        'a caller with markup in the name',
        () => far.markup.call('1101'),
        'Símtal berst · <img src=x onerror=window.owned=1>Katrín',
      ],
      ['decline', () => page.click('.keys button[title="Hafna"]'), 'Tilbúið'],
    ];
    for (const [what, act, text] of steps) {
      await act();
      await waitStatus(text).catch(async () => assert.fail(`${what}: status "${await status()}", not "${text}"`));
      // Outside text is isolated in <bdi>, which holds text only; nothing else is markup.
      const markup = await page.locator('main .status :not(bdi), main .status bdi *').count();
      assert.equal(markup, 0, `${what}: markup in the status line`);
    }
    assert.equal(await page.evaluate(() => /** @type {any} */ (window).owned), undefined);
  });

  it("shows a call's failure until the next call begins, not through it", async () => {
    // Signed in again with TURN credentials about to expire, so the next call renews them first.
    testbed.setTurnTtl(60);
    await page.click('.rail button[title="Stillingar"]');
    await page.click('main.settings button:has-text("Skrá inn aftur")');
    await waitStatus('Tilbúið', 20000);
    await page.click('.rail button[title="Takkaborð"]');

    testbed.control.set('config', { status: 500, body: 'down' });
    await input().fill('1002');
    await input().press('Enter');
    await waitStatus('Ekki tókst að finna leið fyrir hljóð símtalsins');

    testbed.control.clear('config');
    const since = await far.bjarni.nextSeq();
    await input().fill('1002');
    await input().press('Enter');
    await waitStatus('Hringi… · 1002');
    await far.bjarni.waitForIncoming({ since });
    await callKey().click();
    await waitStatus('Tilbúið');
    testbed.setTurnTtl(86400);
  });

  it('renders every text and class of the frame as the style sheet expects', async () => {
    await page.click('.rail button[title="Takkaborð"]');
    const texts = [
      ['html', 'lang', 'is'],
      ['.mark img', 'alt', 'Vestralun'],
      ['.dialer .wordmark', 'aria-label', 'Vestralun'],
      ['.dialer input', 'placeholder', 'Sláðu inn nafn eða númer'],
      ['.rail button:nth-of-type(1)', 'title', 'Takkaborð'],
      ['.rail button:nth-of-type(2)', 'title', 'Símtöl'],
      ['.rail button:nth-of-type(3)', 'title', 'Starfsfólk'],
      ['.rail button:last-child', 'title', 'Stillingar'],
      ['.keys button:nth-child(2) .letters', 'text', 'ABC'],
      ['.keys .backspace', 'title', 'Eyða'],
    ];
    for (const [selector, what, expected] of texts) {
      const value = what === 'text' ? await page.textContent(selector) : await page.getAttribute(selector, what);
      assert.equal(value, expected, `${selector} ${what}`);
    }
    assert.equal(await page.title(), 'Vestralun sími');
    const faces = await page.$$eval('.rail button', (buttons) => buttons.map((button) => button.textContent));
    assert.deepEqual([faces[0], faces.at(-1)], ['⠿', '⚙']);

    const navy = 'rgb(14, 37, 59)';
    const navyDark = 'rgb(9, 26, 43)';
    const navyLight = 'rgb(26, 58, 87)';
    const cream = 'rgb(232, 224, 207)';
    const gold = 'rgb(176, 141, 90)';
    const muted = 'rgb(154, 169, 183)';
    const looks = [
      ['html', { backgroundColor: navy, color: cream, fontSize: '15px' }],
      ['.app', { display: 'flex', height: '640px', userSelect: 'none' }],
      ['.rail', { width: '48px', backgroundColor: navyDark, flexDirection: 'column', rowGap: '6px' }],
      ['.rail button', { width: '38px', height: '38px', borderTopLeftRadius: '6px', borderLeftWidth: '3px' }],
      ['.rail button.active', { backgroundColor: navyLight, borderLeftColor: gold, color: cream }],
      ['.rail button:not(.active)', { color: muted }],
      ['.mark', { width: '28px', height: '28px', marginBottom: '12px' }],
      ['.presence', { width: '11px', height: '11px', backgroundColor: 'rgb(67, 176, 111)' }],
      ['.icon', { width: 18 * 1.15, height: 18 * 1.15 }],
      ['main.dialer', { width: '312px', flexShrink: '0' }],
      ['.wordmark', { width: '132px', marginBottom: '8px' }],
      ['.dialer input', { fontSize: '19px', textAlign: 'center', backgroundColor: 'rgba(0, 0, 0, 0)' }],
      ['.status', { fontSize: '13px', color: muted, marginTop: '0px' }],
      ['.keys', { display: 'grid', rowGap: '1px', backgroundColor: navyDark }],
      ['.keys button', { height: '74px', backgroundColor: navyLight }],
      ['.digit', { fontSize: '21px' }],
      ['.letters', { fontSize: '10px', fontWeight: '600', color: gold }],
      ['.keys .call', { backgroundColor: 'rgb(46, 125, 79)', fontSize: '24px', opacity: '0.4' }],
      ['.keys .backspace', { color: muted, fontSize: '24px' }],
    ];
    for (const [selector, expected] of looks) {
      const actual = await page.$eval(
        selector,
        (node, keys) => Object.fromEntries(keys.map((key) => [key, getComputedStyle(node)[key]])),
        Object.keys(expected),
      );
      // Lengths given as numbers are judged to a tenth of a pixel (layout rounds to 1/64).
      for (const [key, value] of Object.entries(expected)) {
        if (typeof value === 'number') assert.ok(Math.abs(parseFloat(actual[key]) - value) < 0.1, `${selector} ${key}`);
        else assert.equal(actual[key], value, `${selector} ${key}`);
      }
    }
    // The Icelandic texts need only the latin subset of each face.
    const fonts = await page.evaluate(() =>
      performance
        .getEntriesByType('resource')
        .map((entry) => entry.name.split('/').pop())
        .filter((name) => /\.woff2?$/.test(name)),
    );
    assert.ok(fonts.length > 0, 'no font loaded');
    for (const font of fonts) assert.match(font, /-latin-\d00-normal-[A-Z0-9]{8}\.woff2$/);
    assert.deepEqual(errors, []);
  });

  it('rings the button that has the keyboard focus, and not one that was clicked', async () => {
    const ring = (selector) =>
      page.$eval(selector, (node) => [getComputedStyle(node).outlineStyle, getComputedStyle(node).outlineColor]);
    await page.click('.rail button[title="Símtöl"]');
    assert.deepEqual(await ring('.rail button[title="Símtöl"]'), ['none', 'rgb(232, 224, 207)']);
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => /** @type {HTMLElement} */ (document.activeElement).title), 'Starfsfólk');
    assert.deepEqual(await ring('.rail button[title="Starfsfólk"]'), ['solid', 'rgb(176, 141, 90)']);
    await page.click('.rail button[title="Takkaborð"]');
  });

  it('draws the history, the settings and the people panel as the style sheet says', async () => {
    const heading = /^"Cormorant Garamond", Georgia, "Times New Roman", serif$/;
    const sans = /^"IBM Plex Sans", -apple-system, BlinkMacSystemFont, "Segoe UI", sans-serif$/;
    const views = [
      [
        'Símtöl',
        [
          ['main.history', { paddingTop: '18px', paddingLeft: '16px', rowGap: '12px', overflowY: 'auto' }],
          ['.history h1', { fontFamily: heading, fontSize: '22px', fontWeight: '700', marginTop: '0px' }],
          ['.history header', { display: 'flex', justifyContent: 'space-between', alignItems: 'center' }],
          ['.history header button', { paddingTop: '7px', paddingLeft: '14px', fontSize: '13px', fontFamily: sans }],
          ['.history li', { display: 'flex', columnGap: '10px', borderBottomWidth: '1px', paddingTop: '8px' }],
          // The declined call is missed, in the hang-up colour; the answered one is grey.
          ['.history li.missed .direction', { color: 'rgb(184, 50, 50)' }],
          ['.history li.missed .name', { color: 'rgb(184, 50, 50)' }],
          ['.history li.answered .direction', { color: 'rgb(154, 169, 183)' }],
          ['.history .name', { whiteSpace: 'nowrap', textOverflow: 'ellipsis', overflowX: 'hidden' }],
          ['.history .detail', { fontSize: '13px', color: 'rgb(154, 169, 183)' }],
          ['.history li button', { paddingTop: '7px', paddingLeft: '9px', backgroundColor: 'rgb(26, 58, 87)' }],
        ],
      ],
      [
        'Stillingar',
        [
          ['main.settings', { userSelect: 'text', rowGap: '12px' }],
          ['.settings h1:first-of-type', { marginTop: '0px' }],
          ['.settings h1:not(:first-of-type)', { marginTop: '12px' }],
          ['.settings select', { backgroundColor: 'rgb(9, 26, 43)', borderTopColor: 'rgb(26, 58, 87)' }],
          ['.settings select', { paddingTop: '7px', paddingLeft: '9px', fontSize: '15px', borderTopLeftRadius: '4px' }],
          ['.settings label', { display: 'flex', flexDirection: 'column', fontSize: '13px', fontWeight: '500' }],
          ['.settings label.check', { flexDirection: 'row', columnGap: '8px', alignItems: 'flex-start' }],
          ['.settings input[type=range]', { accentColor: 'rgb(176, 141, 90)', borderTopWidth: '0px' }],
        ],
      ],
    ];
    for (const [title, looks] of views) {
      await page.click(`.rail button[title="${title}"]`);
      for (const [selector, expected] of looks) {
        const actual = await page.$eval(
          selector,
          (node, keys) => Object.fromEntries(keys.map((key) => [key, getComputedStyle(node)[key]])),
          Object.keys(expected),
        );
        for (const [key, value] of Object.entries(expected)) {
          if (value instanceof RegExp) assert.match(actual[key], value, `${selector} ${key}`);
          else assert.equal(actual[key], value, `${selector} ${key}`);
        }
      }
    }

    await page.click('.rail button[title="Starfsfólk"]');
    await page.waitForSelector('aside.people li');
    const panel = await page.$eval('aside.people', (node) => {
      const style = getComputedStyle(node);
      return [node.getBoundingClientRect().width, style.backgroundColor, style.borderLeftWidth, style.overflowY];
    });
    assert.deepEqual(panel, [300, 'rgb(9, 26, 43)', '1px', 'auto']);
    assert.equal(await page.textContent('aside.people h1'), 'Starfsfólk');
    // Registered far ends are idle (green); a colleague nobody has heard of is grey.
    const dots = await page.$$eval('aside.people .dot', (nodes) =>
      nodes.map((node) => [node.className, node.title, getComputedStyle(node).backgroundColor]),
    );
    assert.deepEqual(dots.slice(1, 3), [
      ['dot dot-idle', 'Laus', 'rgb(67, 176, 111)'],
      ['dot dot-idle', 'Laus', 'rgb(67, 176, 111)'],
    ]);
    assert.deepEqual(dots[3], ['dot dot-unknown', 'Óþekkt staða', 'rgb(154, 169, 183)']);
    await page.click('.rail button[title="Starfsfólk"]');
    await page.click('.rail button[title="Takkaborð"]');
  });
});
