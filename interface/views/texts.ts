import type { PresenceState, ProblemCode, RegistrationState } from '../phone';

/**
 * Every word the interface shows, by key. Views join these only with names, numbers, the phone's error message,
 * the separators below and the button glyphs; `{version}` is the one placeholder (the updates section fills it).
 */
export const Texts = Object.freeze({
  placeholder: 'Sláðu inn nafn eða númer',
  dialpad: 'Takkaborð',
  people: 'Starfsfólk',
  noPeople: 'Enginn listi yfir starfsfólk er tiltækur.',
  pickup: 'Taka símtalið sem hringir hjá starfsmanni',
  queues: 'Biðraðir',
  waiting: 'bíða',
  noQueues: 'Þú ert ekki í neinni biðröð.',
  queueEmpty: 'Enginn bíður.',
  moreWaiting: 'til viðbótar',
  queuesFailed: 'Ekki tókst að sækja stöðu biðraða.',
  unknownCaller: 'Óþekkt númer',
  pullCall: 'Taka símtal úr biðröð',
  pullGone: 'Símtalið er ekki lengur í biðröð.',
  pullFailed: 'Ekki tókst að taka símtalið.',
  transfer: 'Flytja',
  transferBlind: 'Flytja beint',
  transferFailed: 'Flutningur mistókst',
  holdFailed: 'Ekki tókst að setja í bið',
  registrationRefused: 'Símstöðin hafnaði innskráningu',
  transferAttended: 'Flytja með kynningu',
  transferTo: 'Flytja á númer eða veldu starfsmann',
  completeTransfer: 'Ljúka flutningi',
  backToCaller: 'Aftur í símtal',
  cancel: 'Hætta við',
  announcing: 'Kynning',
  history: 'Símtöl',
  noHistory: 'Engin símtöl enn.',
  clearHistory: 'Hreinsa',
  missed: 'Ósvarað',
  answeredElsewhere: 'Svarað annars staðar',
  noAnswer: 'Náðist ekki',
  incomingCall: 'Innhringing',
  outgoingCall: 'Úthringing',
  presenceIdle: 'Laus',
  presenceRinging: 'Hringir',
  presenceBusy: 'Á tali',
  presenceUnknown: 'Óþekkt staða',
  devices: 'Hljóðtæki',
  microphone: 'Hljóðnemi',
  speaker: 'Hátalari',
  ringer: 'Hringing',
  callVolume: 'Hljóðstyrkur viðmælanda',
  ringerVolume: 'Hljóðstyrkur hringingar',
  systemDefault: 'Sjálfgefið tæki',
  notConnected: 'ekki tengt, sjálfgefið tæki er notað',
  popup: 'Sýna tilkynningu um símtal þegar glugginn er ekki virkur',
  pauseMedia: 'Gera hlé á tónlist og myndböndum í öðrum forritum meðan á símtali stendur',
  settings: 'Stillingar',
  call: 'Hringja',
  answer: 'Svara',
  decline: 'Hafna',
  hangup: 'Leggja á',
  erase: 'Eyða',
  mute: 'Þagga',
  unmute: 'Af þöggun',
  hold: 'Setja í bið',
  resume: 'Taka úr bið',
  signingIn: 'Skrái inn…',
  signInWaiting: 'Innskráning bíður þín — smelltu hér',
  loading: 'Sæki stillingar…',
  offline: 'Ótengt',
  connecting: 'Tengist…',
  ready: 'Tilbúið',
  failed: 'Skráning mistókst',
  dialing: 'Hringi…',
  incoming: 'Símtal berst',
  inCall: 'Í símtali',
  onHold: 'Í bið',
  account: 'Aðgangur',
  extension: 'Innanhússnúmer',
  password: 'Lykilorð',
  displayName: 'Nafn',
  server: 'Símstöð',
  connect: 'Tengjast',
  disconnect: 'Aftengjast',
  signInAgain: 'Skrá inn aftur',
  updates: 'Uppfærslur',
  version: 'Útgáfa',
  autoUpdate: 'Setja uppfærslur upp sjálfkrafa',
  checkForUpdate: 'Leita að uppfærslu',
  installUpdate: 'Setja upp núna',
  updateChecking: 'Leita að uppfærslu…',
  updateCurrent: 'Þú ert með nýjustu útgáfu.',
  updateAvailable: 'Útgáfa {version} er tiltæk.',
  updateWaiting: 'Útgáfa {version} verður sett upp þegar símtali lýkur.',
  updateInstalling: 'Set upp útgáfu {version}…',
  updateFailed: 'Ekki tókst að sækja uppfærslu.',
  manualNotice: 'Sjálfvirk uppsetning er ekki tiltæk. Sláðu inn innanhússnúmer og lykilorð.',
  badServer: 'Símstöðin þarf að vera wss:// vistfang.',
} as const);

export type TextKey = keyof typeof Texts;

/** Between the parts of a status text or a row's detail line. */
export const separator = ' · ';
/** Between the consult leg and the held main call in the consult status text. */
export const consultSeparator = ' — ';

/** Faces of the buttons that show a glyph rather than an icon; they come from the system's own fonts. */
export const glyphs = Object.freeze({
  dialpad: '⠿',
  settings: '⚙',
  decline: '✕',
  call: '✆',
  erase: '⌫',
} as const);

export const registrationLabels: Readonly<Record<RegistrationState, string>> = Object.freeze({
  offline: Texts.offline,
  connecting: Texts.connecting,
  registered: Texts.ready,
  failed: Texts.failed,
});

export const problemLabels: Readonly<Record<ProblemCode, string>> = Object.freeze({
  'transfer-failed': Texts.transferFailed,
  'hold-failed': Texts.holdFailed,
  'registration-refused': Texts.registrationRefused,
});

export const presenceLabels: Readonly<Record<PresenceState, string>> = Object.freeze({
  idle: Texts.presenceIdle,
  ringing: Texts.presenceRinging,
  busy: Texts.presenceBusy,
  unknown: Texts.presenceUnknown,
});

/** The label of a state value, or "" for a value outside the map (an empty line rather than "undefined"). */
export function labelOf<K extends string>(labels: Readonly<Record<K, string>>, value: string | undefined): string {
  return value !== undefined && Object.hasOwn(labels, value) ? labels[value as K] : '';
}
