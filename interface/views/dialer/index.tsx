import { useEffect, useRef, useState } from 'preact/hooks';
import { keyTone } from '../../audio';
import { createLogger } from '../../log';
import type { Phone } from '../../phone';
import type { SignInStage } from '../../provisioning';
import { Wordmark } from '../images/wordmark';
import { StatusLine } from '../status-line';
import { glyphs, Texts } from '../texts';
import { usePhoneState } from '../use-phone-state';
import { CallActions } from './call-actions';
import {
  callKeyAction,
  callKeyLook,
  dialTarget,
  eraseLast,
  inputKeyAction,
  isDialable,
  keypad,
  sendsDtmf,
} from './dial-rules';
import { useWindowInput } from './use-window-input';

const logger = createLogger('dialer');

/**
 * Pressing a key of the pad leaves the keyboard focus where it was: a focused call key would answer, hang up or
 * decline again at the next Space.
 */
const keepFocus = (event: MouseEvent) => event.preventDefault();

export interface DialerProps {
  phone: Phone;
  stage: SignInStage;
  /** Output device of the key tones ("" = system default). */
  speakerId: string;
}

/** The typed text as state, with a mirror that handlers read at once (two keys may arrive before a render). */
function useDialText(): [string, (next: string | ((text: string) => string)) => void, { current: string }] {
  const [text, setText] = useState('');
  const mirror = useRef('');
  const update = (next: string | ((text: string) => string)) => {
    mirror.current = typeof next === 'function' ? next(mirror.current) : next;
    setText(mirror.current);
  };
  return [text, update, mirror];
}

/** The dialpad view: number input, status line, in-call actions and keypad. */
export function Dialer({ phone, stage, speakerId }: DialerProps) {
  const state = usePhoneState(phone);
  const [dialText, setDialText, dialTextNow] = useDialText();
  const [transferMode, setTransferMode] = useState(false);
  const transferModeNow = useRef(false);
  transferModeNow.current = transferMode;

  const idle = state.call === 'idle';
  useEffect(() => {
    if (!idle) return;
    setDialText('');
    setTransferMode(false);
  }, [idle]);

  const consulting = state.consult !== undefined;
  useEffect(() => {
    if (consulting) setTransferMode(false);
  }, [consulting]);

  const target = dialTarget(dialText);
  const registered = state.registration === 'registered';
  const dialable = registered && isDialable(target);

  // Handlers read the phone's current record and the text as typed so far, not the ones of the last render.
  const callOrHangup = () => {
    const now = phone.getState();
    const text = dialTextNow.current;
    const action = callKeyAction(now.call, now.registration === 'registered' && isDialable(dialTarget(text)));
    if (action === 'answer') void phone.answer();
    else if (action === 'hangup') void phone.hangup();
    else if (action === 'call') void phone.call(dialTarget(text));
  };

  const keyFeedback = (key: string) => {
    // A tone that cannot play is lost silently; it must not keep the digit from being sent.
    try {
      Promise.resolve(keyTone(key, speakerId)).catch((failure: unknown) => logger.debug('no key tone', failure));
    } catch (failure) {
      logger.debug('no key tone', failure);
    }
    if (sendsDtmf(phone.getState().call, transferModeNow.current, key)) void phone.sendDtmf(key);
  };

  const append = (text: string) => setDialText((typed) => typed + text);
  const typeKey = (key: string) => {
    keyFeedback(key);
    append(key);
  };
  const erase = () => setDialText(eraseLast);

  useWindowInput({ callOrHangup, erase, type: typeKey, paste: append });

  const startTransfer = () => {
    setDialText('');
    setTransferMode(true);
  };
  const finishTransfer = (attended: boolean) => {
    const chosen = dialTarget(dialTextNow.current);
    if (!isDialable(chosen)) return;
    if (attended) void phone.consult(chosen);
    else void phone.transfer(chosen);
    setDialText('');
    setTransferMode(false);
  };

  const ringing = state.call === 'ringing';
  const callKey = callKeyLook(state.call, dialable);

  return (
    <main class="dialer">
      <header>
        <Wordmark />
        <input
          type="text"
          value={dialText}
          placeholder={transferMode ? Texts.transferTo : Texts.placeholder}
          onKeyDown={(event) => {
            const action = inputKeyAction(event.key);
            if (action.kind === 'callOrHangup') callOrHangup();
            else if (action.kind === 'feedback') keyFeedback(action.char);
          }}
          onInput={(event) => setDialText(event.currentTarget.value)}
        />
        <StatusLine stage={stage} state={state} />
        <CallActions
          phone={phone}
          state={state}
          transferMode={transferMode}
          targetDialable={isDialable(target)}
          startTransfer={startTransfer}
          finishTransfer={finishTransfer}
          cancelTransfer={() => setTransferMode(false)}
        />
      </header>
      <div class="keys">
        {keypad.map(({ key, letters }) => (
          <button
            key={key}
            type="button"
            onMouseDown={keepFocus}
            onClick={() => typeKey(key)}
          >
            <span class="digit">{key}</span>
            <span class="letters">{letters}</span>
          </button>
        ))}
        {ringing ? (
          <button
            type="button"
            class="hangup"
            title={Texts.decline}
            onMouseDown={keepFocus}
            onClick={() => void phone.hangup()}
          >
            {glyphs.decline}
          </button>
        ) : (
          <div />
        )}
        <button
          type="button"
          class={callKey.className}
          title={Texts[callKey.title]}
          disabled={callKey.disabled}
          onMouseDown={keepFocus}
          onClick={callOrHangup}
        >
          {glyphs.call}
        </button>
        <button type="button" class="backspace" title={Texts.erase} onMouseDown={keepFocus} onClick={erase}>
          {glyphs.erase}
        </button>
      </div>
    </main>
  );
}
