// What the test pages put on `window` for the tests to drive: the phone harness (`T`), the audio page (`A`) and the
// far ends (`FE`); what the main view's bed records in the built page.
declare global {
  interface Window {
    T: any;
    A: any;
    // The history test keeps the real localStorage.setItem here while it makes storage fail.
    realSetItem: any;
    FE: any;
    __peers: RTCPeerConnection[];
    __tonesStarted: () => number;
  }
}

export {};
