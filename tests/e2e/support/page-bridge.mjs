// Calls the shell's bridge from a test, inside a page where the interface already holds the channel. A second
// QWebChannel client shares Qt's transport: channel responses go to the client that asked (by id), signals to
// both, and the test's request ids stay far from the interface's.

const installSource = `
window.__e2eBridge ??= new Promise((resolve, reject) => {
  const real = window.qt && window.qt.webChannelTransport;
  if (!real || typeof QWebChannel !== 'function') return reject(new Error('no shell channel in this page'));
  const interfaceHandler = real.onmessage;
  const ours = new Set();
  const transport = {
    send(data) {
      const message = JSON.parse(data);
      if ('id' in message) ours.add(message.id);
      real.send(data);
    },
    onmessage: null,
  };
  real.onmessage = (message) => {
    const data = typeof message.data === 'string' ? JSON.parse(message.data) : message.data;
    const isResponse = data.type === 10;
    if (!isResponse || !ours.has(data.id)) interfaceHandler?.call(real, message);
    if (!isResponse || ours.delete(data.id)) transport.onmessage?.(message);
  };
  const state = { nextId: 1e9, waiting: new Map(), events: [] };
  const channel = new QWebChannel(transport, ({ objects: { bridge } }) => {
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
  channel.execId = 1e9;
});
`;

/** Runs a shell command from the page; resolves with the reply `{id, ok, result | error}`. */
export async function bridgeCall(session, cmd, args = {}) {
  return session.evaluate(
    `(async () => { ${installSource}; const bridge = await window.__e2eBridge;
      return bridge.call(${JSON.stringify(cmd)}, ${JSON.stringify(args)}); })()`,
  );
}

/** Events `{event, payload}` the page's window has received since the test client was installed. */
export async function bridgeEvents(session) {
  return session.evaluate(`(async () => { ${installSource}; return (await window.__e2eBridge).events; })()`);
}
