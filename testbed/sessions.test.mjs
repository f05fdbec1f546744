// The sign-in page's sessions outlive a restart of the test bed when it keeps them in a file, as the demo does:
// a program that signed in once is let in at the next start. Runs inside a network namespace with only loopback.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { startTestbed } from './index.mjs';
import { pbxRequest } from './lib/http.mjs';

/** Signs a colleague in on the form; yields the session cookie as a request sends it. */
async function signIn(tb, login, password) {
  const answer = await pbxRequest(tb, '/signin', {
    method: 'POST',
    body: new URLSearchParams({ login, password, next: '/ws' }).toString(),
  });
  assert.equal(answer.status, 303);
  return answer.headers['set-cookie'][0].split(';')[0];
}

test('sessions kept in a file let a signed-in colleague in after a restart, and a signed-out one not', async () => {
  const dir = mkdtempSync(join(tmpdir(), 'vestralun-sessions-'));
  const sessionFile = join(dir, 'sessions.json');
  let tb;
  try {
    tb = await startTestbed({ turn: false, sessionFile });
    const anna = await signIn(tb, 'anna', 'anna-pw-1001');
    const bjarni = await signIn(tb, 'bjarni', 'bjarni-pw-1002');
    assert.equal((await pbxRequest(tb, '/signout', { cookie: bjarni })).status, 303);
    assert.equal(statSync(sessionFile).mode & 0o777, 0o600);
    await tb.stop();

    tb = await startTestbed({ turn: false, sessionFile });
    const config = await pbxRequest(tb, '/softphone/config', { cookie: anna });
    assert.equal(config.status, 200);
    assert.equal(config.json().user.login, 'anna');
    assert.equal((await pbxRequest(tb, '/softphone/config', { cookie: bjarni })).status, 401);
    await tb.stop();

    // Without the file every start forgets them.
    tb = await startTestbed({ turn: false });
    assert.equal((await pbxRequest(tb, '/softphone/config', { cookie: anna })).status, 401);
  } finally {
    await tb?.stop();
    rmSync(dir, { recursive: true, force: true });
  }
});
