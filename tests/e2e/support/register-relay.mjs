// A WebSocket relay between the phone and the test PBX that can answer the phone's next REGISTERs itself (401,
// 404, 503 with Retry-After: answers the PBX cannot be made to give), and notes when each REGISTER went by.
// Everything else passes through to Kamailio unchanged.
import { WebSocket, WebSocketServer } from 'ws';

function sipResponse(request, status, reason, extraHeaders) {
  const lines = request.split('\r\n');
  const copied = lines.filter((line) => /^(via|from|call-id|cseq|v|f|i):/i.test(line));
  const to = lines.find((line) => /^(to|t):/i.test(line)) ?? '';
  const withTag = /;\s*tag=/i.test(to) ? to : `${to};tag=relay${Date.now()}`;
  return [`SIP/2.0 ${status} ${reason}`, ...copied, withTag, ...extraHeaders, 'Content-Length: 0', '', ''].join('\r\n');
}

/**
 * @param {string} upstream the PBX's WebSocket, e.g. ws://127.0.0.1:8080
 * @returns {Promise<{url: string, registers: {time: number, expires: string|null, answeredBy: string}[],
 *   answerNext(status: number, reason: string, headers?: string[]): void, close(): Promise<void>}>}
 */
export async function startRegisterRelay(upstream) {
  const answers = [];
  const registers = [];
  const server = new WebSocketServer({ host: '127.0.0.1', port: 0, handleProtocols: () => 'sip' });
  server.on('connection', (client) => {
    const pbx = new WebSocket(upstream, 'sip');
    const waiting = [];
    pbx.on('open', () => {
      for (const message of waiting.splice(0)) pbx.send(message);
    });
    pbx.on('message', (data) => client.readyState === WebSocket.OPEN && client.send(data.toString()));
    pbx.on('close', () => client.close());
    pbx.on('error', () => client.terminate());
    client.on('close', () => pbx.close());
    client.on('error', () => pbx.terminate());
    client.on('message', (data) => {
      const text = data.toString();
      if (text.startsWith('REGISTER ')) {
        const expires = /^expires:\s*(\d+)/im.exec(text)?.[1] ?? /;expires=(\d+)/i.exec(text)?.[1] ?? null;
        const answer = answers.shift();
        registers.push({ time: Date.now(), expires, answeredBy: answer ? `relay ${answer.status}` : 'pbx' });
        if (answer) {
          client.send(sipResponse(text, answer.status, answer.reason, answer.headers));
          return;
        }
      }
      if (pbx.readyState === WebSocket.OPEN) pbx.send(text);
      else waiting.push(text);
    });
  });
  await new Promise((resolve) => server.once('listening', resolve));
  return {
    url: `ws://127.0.0.1:${/** @type {import('node:net').AddressInfo} */ (server.address()).port}`,
    registers,
    answerNext(status, reason, headers = []) {
      answers.push({ status, reason, headers });
    },
    close: () =>
      new Promise((resolve) => {
        for (const client of server.clients) client.terminate();
        server.close(() => resolve());
      }),
  };
}
