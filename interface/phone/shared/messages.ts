// The engine's own error texts, shown unchanged in the status line. Texts of the SIP library and the browser
// pass through as they come.

/** A call or transfer target without a digit. */
export const notANumber = (input: string): string => `Ekki símanúmer: ${input}`;

/** A SIP server address that does not parse. */
export const serverNotAUrl = (wsUrl: string): string => `Vistfang símstöðvar er ekki gilt: ${wsUrl}`;

/** A SIP server address that would carry the password without TLS. */
export const serverNotSecure = (wsUrl: string): string => `Vistfang símstöðvar verður að byrja á wss:// (${wsUrl})`;

/** The SIP server's WebSocket took the connection and did not complete its handshake in time. */
export const serverDidNotOpen = (wsUrl: string, seconds: number): string =>
  `Tenging við símstöð opnaðist ekki innan ${seconds} s: ${wsUrl}`;

// The microphone of a call, by the reason the browser gives for not opening it.

/** The user or the program's permission refused the microphone. */
export const microphoneRefused = 'Aðgangi að hljóðnema var hafnað';

/** No microphone is connected. */
export const microphoneMissing = 'Enginn hljóðnemi fannst';

/** The microphone exists but could not be started (another program holds it, or it does not answer). */
export const microphoneBusy = 'Hljóðneminn er í notkun annars staðar eða svarar ekki';

/** Any other failure to open the microphone. */
export const microphoneFailed = 'Ekki tókst að opna hljóðnemann';

/** The far end answered a call with no description of its audio (SDP), or one that could not be used. */
export const answerWithoutMedia = 'Svar viðmælanda lýsti engu nothæfu hljóði (SDP); símtalinu var slitið';

/** A call ended because its sound could not connect, or its connection broke for good. */
export const callMediaFailed = 'Hljóðsamband brást; símtalinu var slitið';

/** An incoming call offered no audio codec the program can use. */
export const noCodecInCommon = 'Ekki var hægt að svara: símtalið bauð ekkert hljóðmerkjamál sem síminn styður';

/** Why an outgoing call was refused, from the final status the far end or the PBX gave. */
export function callRefused(status: number): string {
  if (status === 404 || status === 604) return 'Númerið fannst ekki';
  if (status === 486 || status === 600) return 'Á tali';
  if (status === 408 || status === 480) return 'Svarar ekki';
  if (status === 403 || status === 603) return 'Símtali hafnað';
  return `Símtal tókst ekki (${status})`;
}

/** Why a pickup was refused: nothing rings there any more, or another reason of the PBX. */
export function pickupRefused(status: number): string {
  if (status === 404) return 'Ekkert símtal hringir þar lengur';
  return `Ekki tókst að taka símtalið (${status})`;
}

// What the SIP side of a call refuses or reports, in the user's words.

/** The connection to the SIP server closed without being asked to. */
export const connectionClosed = (wsUrl: string, code: number): string =>
  `Tenging við símstöð rofnaði: ${wsUrl} (kóði ${code})`;

/** Both places for calls (a call and its consult leg) are taken. */
export const noRoomForCall = 'Ekki er rúm fyrir fleiri símtöl';

/** The call has not been answered yet, or has already ended. */
export const callNotAnswered = 'Símtalinu hefur ekki verið svarað';

/** A hold or resume of the call still waits for the far end. */
export const holdInProgress = 'Beðið er svars við fyrri beiðni um bið';

/** A tone that the keypad does not have. */
export const notAKey = (key: string): string => `Ekki takki á takkaborði: ${key}`;

/** A call that could not be placed or answered, by the library's cause. */
export const callFailed = {
  connection: 'Engin tenging við símstöð',
  media: 'Ekki tókst að undirbúa hljóð símtalsins',
  cancelled: 'Hætt var við símtalið',
  timeout: 'Símstöðin svaraði ekki',
  other: 'Símtalið mistókst',
} as const;
