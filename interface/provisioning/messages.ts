// Provisioning's failures as the status line shows them (the phone shows a failed call's message as its error).

/** A call or answer whose media path could not be prepared (probe refused, no TURN server, renewal failed). */
export const mediaPathFailed = 'Ekki tókst að finna leið fyrir hljóð símtalsins';
