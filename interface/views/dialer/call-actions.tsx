import type { Phone, PhoneState } from '../../phone';
import { Texts } from '../texts';
import { ActionButton } from './action-button';
import { callActionSet } from './dial-rules';

export interface CallActionsProps {
  phone: Phone;
  state: PhoneState;
  transferMode: boolean;
  /** The transfer target is dialable. */
  targetDialable: boolean;
  startTransfer: () => void;
  finishTransfer: (attended: boolean) => void;
  cancelTransfer: () => void;
}

/** The in-call actions of an active call: consult actions, transfer-mode actions or the usual three. */
export function CallActions(props: CallActionsProps) {
  const { phone, state, transferMode } = props;
  const set = callActionSet(state, transferMode);
  if (set === 'none') return null;

  const mute = (
    <ActionButton
      icon={state.muted ? 'micOff' : 'mic'}
      label={state.muted ? Texts.unmute : Texts.mute}
      on={state.muted}
      onClick={() => phone.toggleMute()}
    />
  );

  return (
    <div class="call-actions">
      {set === 'consult' && (
        <>
          {mute}
          <ActionButton
            icon="check"
            label={Texts.completeTransfer}
            disabled={!state.consult?.answered}
            onClick={() => void phone.completeTransfer()}
          />
          <ActionButton icon="close" label={Texts.backToCaller} onClick={() => void phone.cancelConsult()} />
        </>
      )}
      {set === 'transfer' && (
        <>
          <ActionButton
            icon="transfer"
            label={Texts.transferBlind}
            disabled={!props.targetDialable}
            onClick={() => props.finishTransfer(false)}
          />
          <ActionButton
            icon="announce"
            label={Texts.transferAttended}
            disabled={!props.targetDialable}
            onClick={() => props.finishTransfer(true)}
          />
          <ActionButton icon="close" label={Texts.cancel} onClick={props.cancelTransfer} />
        </>
      )}
      {set === 'call' && (
        <>
          {mute}
          <ActionButton
            icon={state.held ? 'play' : 'pause'}
            label={state.held ? Texts.resume : Texts.hold}
            on={state.held}
            onClick={() => void phone.toggleHold()}
          />
          <ActionButton icon="transfer" label={Texts.transfer} onClick={props.startTransfer} />
        </>
      )}
    </div>
  );
}
