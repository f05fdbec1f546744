// A throw-away certificate authority and a server certificate for the PBX host,
// made with openssl at every start.
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { isIP } from 'node:net';
import { join } from 'node:path';

export function makeCertificates(dir, hostNames) {
  mkdirSync(dir, { recursive: true });
  const names = [...new Set(['pbx.test', 'localhost', '127.0.0.1', ...hostNames])];
  const san = names.map((n) => (isIP(n) ? `IP:${n}` : `DNS:${n}`)).join(',');
  const p = (f) => join(dir, f);
  const openssl = (...args) => execFileSync('openssl', args, { stdio: ['ignore', 'ignore', 'pipe'] });
  const ec = ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes'];
  openssl('req', '-x509', ...ec, '-keyout', p('ca-key.pem'), '-out', p('ca.pem'), '-days', '30',
    '-subj', '/CN=Vestralun test bed CA', '-addext', 'basicConstraints=critical,CA:TRUE',
    '-addext', 'keyUsage=critical,keyCertSign,cRLSign');
  openssl('req', ...ec, '-keyout', p('key.pem'), '-out', p('leaf.csr'), '-subj', `/CN=${names[0]}`);
  writeFileSync(p('leaf.ext'), [
    'basicConstraints=critical,CA:FALSE',
    'keyUsage=critical,digitalSignature',
    'extendedKeyUsage=serverAuth',
    `subjectAltName=${san}`,
  ].join('\n') + '\n');
  openssl('x509', '-req', '-in', p('leaf.csr'), '-CA', p('ca.pem'), '-CAkey', p('ca-key.pem'), '-CAcreateserial',
    '-out', p('cert.pem'), '-days', '30', '-extfile', p('leaf.ext'));
  return {
    caPath: p('ca.pem'),
    certPath: p('cert.pem'),
    keyPath: p('key.pem'),
    ca: readFileSync(p('ca.pem'), 'utf8'),
    cert: readFileSync(p('cert.pem'), 'utf8'),
    key: readFileSync(p('key.pem'), 'utf8'),
  };
}
