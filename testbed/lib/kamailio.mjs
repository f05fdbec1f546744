// Kamailio as the test PBX: a fresh db_text directory and config in the run
// directory at every start (db_text rewrites its files at shutdown, and pua rows
// it writes cannot be loaded again), started in the foreground as our child.
import { execFile } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import net from 'node:net';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { startChild, waitUntil } from './children.mjs';
import { subscriberTable } from './users.mjs';

const execFileAsync = promisify(execFile);
const template = new URL('./kamailio.cfg', import.meta.url);
const dbTextSchemas = '/usr/share/kamailio/dbtext/kamailio';
const presenceTables = ['presentity', 'active_watchers', 'watchers', 'xcap', 'pua'];
const tableVersions = { active_watchers: 12, presentity: 5, pua: 7, subscriber: 7, watchers: 3, xcap: 4 };

function writeDatabase(dir, users) {
  mkdirSync(dir, { recursive: true });
  for (const table of presenceTables) {
    const header = readFileSync(join(dbTextSchemas, table), 'utf8').split('\n')[0];
    writeFileSync(join(dir, table), header + '\n');
  }
  const versions = Object.entries(tableVersions).map(([t, v]) => `0:${t}:${v}`);
  writeFileSync(join(dir, 'version'), ['id(int,auto) table_name(string) table_version(int) ', ...versions].join('\n') + '\n');
  writeFileSync(join(dir, 'subscriber'), subscriberTable(users));
}

function writeConfig(path, { runDir, domain, ip, sipPort, wsPort, presence }) {
  for (const value of [runDir, domain]) {
    if (/[!"\n]/.test(value)) throw new Error(`cannot use ${value} in the PBX configuration`);
  }
  const defines = [
    '#!KAMAILIO',
    `#!substdef "!PBX_IP!${ip}!g"`,
    `#!substdef "!PBX_DOMAIN!${domain}!g"`,
    `#!substdef "!SIP_PORT!${sipPort}!g"`,
    `#!substdef "!WS_PORT!${wsPort}!g"`,
    `#!substdef "!PBX_DIR!${runDir}!g"`,
    `#!substdef "!PRESENCE_MAX_EXPIRES!${presence.maxExpires}!g"`,
    `#!substdef "!PRESENCE_DUMMY_DIALOG!${presence.idleDocuments ? 1 : 0}!g"`,
  ];
  writeFileSync(path, defines.join('\n') + '\n' + readFileSync(template, 'utf8'));
}

function portAccepts(port, host) {
  return new Promise((resolve) => {
    const socket = net.connect(port, host);
    socket.once('connect', () => {
      socket.destroy();
      resolve(true);
    });
    socket.once('error', () => resolve(false));
  });
}

// presence: { maxExpires (longest subscription granted, s), idleDocuments (a number without calls is sent a
// dialog-info document with one terminated dialog, instead of an empty NOTIFY) }
/**
 * @param {{ runDir: string, users: any, ip?: string, sipPort: number, wsPort: number,
 *   presence?: { maxExpires?: number, idleDocuments?: boolean } }} options
 */
export async function startKamailio({ runDir, users, ip = '127.0.0.1', sipPort, wsPort, presence = {} }) {
  const dir = join(runDir, 'kamailio');
  mkdirSync(join(dir, 'run'), { recursive: true });
  writeDatabase(join(dir, 'db'), users);
  const cfg = join(dir, 'kamailio.cfg');
  const presenceOptions = { maxExpires: presence.maxExpires ?? 3600, idleDocuments: presence.idleDocuments ?? false };
  if (!Number.isInteger(presenceOptions.maxExpires) || presenceOptions.maxExpires < 1) {
    throw new Error(`bad presence maxExpires ${presence.maxExpires}`);
  }
  writeConfig(cfg, { runDir: dir, domain: users.domain, ip, sipPort, wsPort, presence: presenceOptions });
  const ctl = `unix:${join(dir, 'run', 'kamailio_ctl')}`;
  const child = startChild('kamailio', '/usr/sbin/kamailio', ['-f', cfg, '-DD', '-E', '-m', '64', '-M', '16'], {
    logFile: join(runDir, 'kamailio.log'),
  });
  let exit;
  child.exited.then((e) => (exit = e));

  const rpc = async (...args) => {
    const { stdout } = await execFileAsync('/usr/sbin/kamcmd', ['-s', ctl, ...args.map(String)], { timeout: 5000 });
    return stdout;
  };
  try {
    await waitUntil('Kamailio to answer', async () => (await rpc('core.uptime')) && portAccepts(wsPort, ip), {
      // Long enough for a loaded CI machine; an exit ends the wait at once.
      timeoutMs: 60000,
      abort: () => exit && `Kamailio exited (${exit.code ?? exit.signal})\n${child.logTail()}`,
    });
  } catch (error) {
    await child.stop();
    throw error;
  }
  return { child, rpc, wsPort, sipPort, ip };
}
