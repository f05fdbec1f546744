// Calls the shell's bridge from a test, inside an interface page (window `main` or `incoming`) over DevTools.
//
// The test is a second QWebChannel client on Qt's one transport of the page. The interface opens its own channel
// lazily, before or after this one, and both send the channel's init with id 0: this client's request ids are
// moved far from the interface's on the way out and back on the way in, answers go to the client that asked, and
// signals to both, whichever set its handler on the transport last.
import { eventually } from './poll.mjs';

// The page is the interface's document (not the engine's first blank one) and the shell's channel is in it.
const readySource = `location.href.startsWith('app://localhost/') && document.readyState === 'complete'
  && typeof QWebChannel === 'function' && Boolean(window.qt && window.qt.webChannelTransport)`;

const clientSource = `
window.__shellBridge ??= new Promise((resolve, reject) => {
  const real = window.qt && window.qt.webChannelTransport;
  if (!real || typeof QWebChannel !== 'function') return reject(new Error('no shell channel in this page'));
  const offset = 1e9;
  let interfaceHandler = real.onmessage;
  const ours = new Set();
  const transport = {
    send(data) {
      const message = JSON.parse(data);
      if ('id' in message) {
        message.id += offset;
        ours.add(message.id);
      }
      real.send(JSON.stringify(message));
    },
    onmessage: null,
  };
  const dispatch = (message) => {
    const data = typeof message.data === 'string' ? JSON.parse(message.data) : message.data;
    const isResponse = data.type === 10;
    if (!isResponse || !ours.has(data.id)) interfaceHandler?.call(real, message);
    if (!isResponse) transport.onmessage?.(message);
    else if (ours.delete(data.id)) transport.onmessage?.({ data: JSON.stringify({ ...data, id: data.id - offset }) });
  };
  // Whatever handler the interface sets on the transport later is kept aside and fed from here.
  Object.defineProperty(real, 'onmessage', {
    get: () => dispatch,
    set: (handler) => (interfaceHandler = handler),
    configurable: true,
  });
  const state = { nextId: 1e9, waiting: new Map(), events: [], results: {}, nextHandle: 1 };
  new QWebChannel(transport, ({ objects: { bridge } }) => {
    bridge.reply.connect((text) => {
      const reply = JSON.parse(text);
      const waiting = state.waiting.get(reply.id);
      state.waiting.delete(reply.id);
      waiting?.(reply);
    });
    bridge.event.connect((text) => state.events.push(JSON.parse(text)));
    state.call = (cmd, args) => new Promise((done) => {
      const id = state.nextId++;
      state.waiting.set(id, done);
      bridge.post(JSON.stringify({ id, cmd, args }));
    });
    resolve(state);
  });
}).catch((error) => {
  delete window.__shellBridge; // a later call tries again
  throw error;
});
`;

/** Waits until the session's page is the interface with the shell's channel in place; fails after `timeoutMs`. */
export async function waitForShellChannel(session, timeoutMs = 15000) {
  // What was last seen names the document shown, or the error of one being replaced.
  await eventually(
    async () => {
      if (await session.evaluate(readySource)) return true;
      throw new Error(await session.evaluate('JSON.stringify([location.href, document.readyState])'));
    },
    timeoutMs,
    'no shell channel in the page',
  );
}

// Runs `body` (which sees `bridge`, the test's client) in the page once the channel is there.
async function withClient(session, body) {
  await waitForShellChannel(session);
  return session.evaluate(`(async () => { ${clientSource}; const bridge = await window.__shellBridge; ${body} })()`);
}

/** Runs a shell command from the page; resolves with the reply `{id, ok, result | error}`. */
export function shellCall(session, cmd, args = {}) {
  return withClient(session, `return bridge.call(${JSON.stringify(cmd)}, ${JSON.stringify(args)});`);
}

/** Events `{event, payload, sender?}` the page's window has received since the test's client was installed. */
export function shellEvents(session) {
  return withClient(session, 'return bridge.events;');
}

/** Starts a shell command without waiting for its answer (which may take longer than one evaluation); returns a
 *  handle for `shellResult`. */
export function shellStart(session, cmd, args = {}) {
  return withClient(
    session,
    `const handle = bridge.nextHandle++;
    bridge.call(${JSON.stringify(cmd)}, ${JSON.stringify(args)}).then((reply) => (bridge.results[handle] = reply));
    return handle;`,
  );
}

/** The reply to a started command, or null while it has not come. */
export function shellResult(session, handle) {
  return withClient(session, `return bridge.results[${Number(handle)}] ?? null;`);
}
