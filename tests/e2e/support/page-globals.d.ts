// What the test pages put on `window` for the tests to drive: the phone harness (`T`), the audio page (`A`), the
// views page (`V`) and the far ends (`FE`).
declare global {
  interface Window {
    T: any;
    A: any;
    V: any;
    // The history test keeps the real localStorage.setItem here while it makes storage fail.
    realSetItem: any;
    FE: any;
  }
}

export {};
