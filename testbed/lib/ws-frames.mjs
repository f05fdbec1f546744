// Reads the text messages out of one direction of a piped WebSocket connection,
// so the test bed can record the SIP that passed. The bytes are forwarded
// untouched elsewhere; this only watches.
export class WsFrameReader {
  #buffer = Buffer.alloc(0);
  #skipHttpHeader;
  #fragments = [];

  // fromServer: the stream starts with the HTTP 101 response, to be skipped.
  constructor(fromServer, onText) {
    this.#skipHttpHeader = fromServer;
    this.onText = onText;
  }

  push(chunk) {
    this.#buffer = Buffer.concat([this.#buffer, chunk]);
    if (this.#skipHttpHeader) {
      const end = this.#buffer.indexOf('\r\n\r\n');
      if (end < 0) return;
      this.#buffer = this.#buffer.subarray(end + 4);
      this.#skipHttpHeader = false;
    }
    for (;;) {
      const frame = this.#nextFrame();
      if (!frame) return;
      if (frame.opcode >= 0x8) continue; // control frames
      this.#fragments.push(frame.payload);
      if (frame.fin) {
        const text = Buffer.concat(this.#fragments).toString('utf8');
        this.#fragments = [];
        this.onText(text);
      }
    }
  }

  #nextFrame() {
    const b = this.#buffer;
    if (b.length < 2) return null;
    const fin = (b[0] & 0x80) !== 0;
    const opcode = b[0] & 0x0f;
    const masked = (b[1] & 0x80) !== 0;
    let length = b[1] & 0x7f;
    let offset = 2;
    if (length === 126) {
      if (b.length < 4) return null;
      length = b.readUInt16BE(2);
      offset = 4;
    } else if (length === 127) {
      if (b.length < 10) return null;
      length = Number(b.readBigUInt64BE(2));
      offset = 10;
    }
    const maskAt = offset;
    if (masked) offset += 4;
    if (b.length < offset + length) return null;
    const payload = Buffer.from(b.subarray(offset, offset + length));
    if (masked) for (let i = 0; i < payload.length; i++) payload[i] ^= b[maskAt + (i % 4)];
    this.#buffer = b.subarray(offset + length);
    return { fin, opcode, payload };
  }
}
