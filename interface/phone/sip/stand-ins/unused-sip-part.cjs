// Stands in for parts of the SIP library this program never uses: its own WebSocket (the phone brings its own
// socket), and its handlers of SIP MESSAGE, OPTIONS and incoming SUBSCRIBE. The library builds those only for an
// application that listens for them or sends such requests, which this one never does; without a listener it
// answers them itself (200 to OPTIONS, 405 to MESSAGE and SUBSCRIBE).
class UnusedSipPart {
  constructor() {
    throw new Error('this part of the SIP library is not built into the program');
  }

  static init_incoming() {
    throw new Error('this part of the SIP library is not built into the program');
  }
}

module.exports = UnusedSipPart;
