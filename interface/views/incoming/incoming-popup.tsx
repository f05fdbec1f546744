import { useEffect, useState } from 'preact/hooks';
import { type IncomingAction, incomingCaller, sendIncomingAction } from '../../bridge';
import { createLogger } from '../../log';
import { logoMark, productWord } from '../images/logo-mark';
import { Texts } from '../texts';

const logger = createLogger('incoming');

function send(action: IncomingAction): void {
  sendIncomingAction(action).catch((failure: unknown) => logger.warn(`${action} not sent`, failure));
}

/**
 * The whole view of the incoming-call window: the caller and the answer and decline buttons. The main window acts
 * on the presses and closes this window when the call stops ringing.
 */
export function IncomingPopup() {
  const [caller, setCaller] = useState('');
  useEffect(() => {
    incomingCaller().then(setCaller, (failure: unknown) => logger.warn('caller not read', failure));
  }, []);
  return (
    <div class="popup">
      <img src={logoMark} alt={productWord} />
      <div class="who">
        <span class="detail">{Texts.incoming}</span>
        <span class="name">
          <bdi>{caller}</bdi>
        </span>
      </div>
      <button type="button" class="answer" onClick={() => send('answer')}>
        {Texts.answer}
      </button>
      <button type="button" class="decline" onClick={() => send('decline')}>
        {Texts.decline}
      </button>
    </div>
  );
}
