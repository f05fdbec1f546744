// HTTPS requests to the test bed's web services from Node, trusting its CA and
// sending them to 127.0.0.1 under the PBX host name.
import https from 'node:https';

/**
 * @param {any} testbed
 * @param {string} path
 * @param {{ method?: string, cookie?: string | { name: string, value: string }, body?: any,
 *   headers?: Record<string, string>, timeoutMs?: number }} [options]
 */
export function pbxRequest(testbed, path, { method = 'GET', cookie, body, headers = {}, timeoutMs = 10000 } = {}) {
  const { hostname, port } = new URL(`https://${testbed.pbxHost}`);
  /** @type {Record<string, string>} */
  const sendHeaders = { Host: testbed.pbxHost, ...headers };
  if (cookie) sendHeaders.Cookie = typeof cookie === 'string' ? cookie : `${cookie.name}=${cookie.value}`;
  if (body !== undefined && !Object.keys(sendHeaders).some((h) => h.toLowerCase() === 'content-type')) {
    sendHeaders['Content-Type'] = 'application/x-www-form-urlencoded';
  }
  return new Promise((resolve, reject) => {
    const req = https.request(
      { host: '127.0.0.1', port: port || 443, servername: hostname, ca: testbed.ca.pem, method, path, headers: sendHeaders },
      (res) => {
        const chunks = [];
        res.on('data', (c) => chunks.push(c));
        res.on('end', () => {
          const text = Buffer.concat(chunks).toString('utf8');
          resolve({ status: res.statusCode, headers: res.headers, text, json: () => JSON.parse(text) });
        });
      },
    );
    req.setTimeout(timeoutMs, () => req.destroy(new Error(`${method} ${path}: no answer within ${timeoutMs} ms`)));
    req.on('error', reject);
    req.end(body);
  });
}
