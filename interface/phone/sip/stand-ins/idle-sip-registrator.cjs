// Stands in for the SIP library's registrator, which the phone replaces with its own (jssip-registration.ts). The
// library's user agent still builds one and, with `register: false` in its configuration, only tells it to close on
// stop and to forget its binding when the connection drops: never registered, there is nothing to do. Registering
// through the library's user agent would be a fault in this program, so it says so.
function notThisWay() {
  throw new Error("the phone registers through its own registrator, not the SIP library's");
}

class IdleSipRegistrator {
  get registered() {
    return false;
  }

  close() {}

  onTransportClosed() {}

  register() {
    notThisWay();
  }

  unregister() {
    notThisWay();
  }
}

module.exports = IdleSipRegistrator;
