// What the test pages put on `window` for the tests to drive: the phone harness (`T`) and the far ends (`FE`).
declare global {
  interface Window {
    T: any;
    FE: any;
  }
}

export {};
