import type { PhoneState } from '../phone';
import type { SignInStage } from '../provisioning';
import { consultSeparator, labelOf, problemLabels, registrationLabels, separator, Texts } from './texts';

export type { SignInStage };

/**
 * A piece of the status line: the program's own words, or text from outside (a name or number, a message that may
 * carry the PBX's words), which the line isolates so that its direction cannot turn the words around it.
 */
export type StatusPart = string | { outside: string };

/** "What it is · who", or just what it is when the far end is unknown. */
function withPeer(text: string, peer: string | undefined): StatusPart[] {
  return peer ? [`${text}${separator}`, { outside: peer }] : [text];
}

/**
 * The one status line: the first rule that applies wins, so the stages before the configuration is loaded hide
 * everything, and a problem or an error hides the call's progress for as long as the phone keeps it.
 */
export function statusParts(stage: SignInStage, state: PhoneState): StatusPart[] {
  if (stage === 'signing-in') return [Texts.signingIn];
  if (stage === 'loading') return [Texts.loading];
  if (state.problem !== undefined) return [labelOf(problemLabels, state.problem)];
  if (state.error !== undefined) return [{ outside: state.error }];
  const { consult } = state;
  if (consult) {
    const leg = consult.answered ? Texts.announcing : Texts.dialing;
    const held = { outside: state.peer ?? '' };
    return [`${leg}${separator}`, { outside: consult.peer }, consultSeparator, held, ` ${Texts.onHold.toLowerCase()}`];
  }
  switch (state.call) {
    case 'dialing':
      return withPeer(Texts.dialing, state.peer);
    case 'ringing':
      return withPeer(Texts.incoming, state.peer);
    case 'active':
      return withPeer(state.held ? Texts.onHold : Texts.inCall, state.peer);
    default:
      return [labelOf(registrationLabels, state.registration)];
  }
}
