// The one list of test users: staff (sign-in login, desk extension, softphone
// number) and outside callers. Every number is a SIP account on the PBX.
import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';

const defaultFile = new URL('../users.json', import.meta.url);

export function loadUsers(file = defaultFile) {
  const doc = JSON.parse(readFileSync(file, 'utf8'));
  return normalizeUsers(doc);
}

export function normalizeUsers(doc) {
  const staff = doc.staff.map((s) => ({ ...s }));
  const callers = (doc.callers ?? []).map((c) => ({ ...c }));
  const numbers = new Set();
  for (const n of [...staff.flatMap((s) => [s.extension, s.softphone]), ...callers.map((c) => c.number)]) {
    if (!/^[0-9]+$/.test(n)) throw new Error(`test user number must be digits: ${n}`);
    if (numbers.has(n)) throw new Error(`test user number used twice: ${n}`);
    numbers.add(n);
  }
  return { domain: doc.domain ?? 'pbx.test', staff, callers, queues: doc.queues ?? [] };
}

// `count` more colleagues for scale tests, made rather than listed: login kollegi-N, desk number 3NNNN,
// second number 4NNNN (N from 1; up to 9999).
export function withGeneratedStaff(users, count) {
  if (!Number.isInteger(count) || count < 0 || count > 9999) throw new Error(`cannot make ${count} colleagues`);
  const made = Array.from({ length: count }, (_, i) => {
    const n = String(i + 1).padStart(4, '0');
    return { login: `kollegi-${n}`, name: `Kollegi ${n}`, extension: `3${n}`, softphone: `4${n}`, password: `kollegi-pw-${n}` };
  });
  return normalizeUsers({ ...users, staff: [...users.staff, ...made] });
}

// Every SIP account: both numbers of each colleague and each caller.
export function sipAccounts(users) {
  const accounts = [];
  for (const s of users.staff) {
    accounts.push({ number: s.extension, password: s.password, name: s.name, login: s.login });
    accounts.push({ number: s.softphone, password: s.password, name: s.name, login: s.login });
  }
  for (const c of users.callers) accounts.push({ number: c.number, password: c.password, name: c.name });
  return accounts;
}

export function findAccount(users, number) {
  return sipAccounts(users).find((a) => a.number === String(number));
}

const md5 = (s) => createHash('md5').update(s).digest('hex');

// db_text rows for auth_db; ha1/ha1b must be filled or db_text refuses the table.
export function subscriberTable(users) {
  const realm = users.domain;
  const lines = ['id(int,auto) username(string) domain(string) password(string) ha1(string) ha1b(string) '];
  sipAccounts(users).forEach((a, i) => {
    if (/[:\n\\]/.test(a.password)) throw new Error(`password of ${a.number} has a character db_text cannot hold`);
    const ha1 = md5(`${a.number}:${realm}:${a.password}`);
    const ha1b = md5(`${a.number}@${realm}:${realm}:${a.password}`);
    lines.push(`${i + 1}:${a.number}:${realm}:${a.password}:${ha1}:${ha1b}`);
  });
  return lines.join('\n') + '\n';
}
