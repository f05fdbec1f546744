// Compile-time constants from build-settings.json (see build-settings.mjs).

/** Application identifier, e.g. "is.vestralun.softphone". */
declare const __APP_ID__: string;
/** PBX as "host[:port]"; the services live at wss://HOST/ws and https://HOST/softphone/... */
declare const __PBX_HOST__: string;
/** Address of the update manifest. */
declare const __UPDATE_ENDPOINT__: string;
/** Base64 text of the minisign public-key file that signs updates; may be empty. */
declare const __UPDATE_PUBLIC_KEY__: string;

/** Bundled files imported for their URL (esbuild `file` loader). */
declare module '*.svg' {
  const url: string;
  export default url;
}
declare module '*.woff2' {
  const url: string;
  export default url;
}

/** Modules of the SIP library shipped without type declarations; the phone's adapter types what it uses. */
declare module 'jssip/lib/RequestSender' {
  const RequestSender: unknown;
  export default RequestSender;
}
declare module 'jssip/lib/DigestAuthentication' {
  const DigestAuthentication: unknown;
  export default DigestAuthentication;
}
declare module 'jssip/lib/Dialog' {
  const Dialog: unknown;
  export default Dialog;
}
