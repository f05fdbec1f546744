import type { Phone } from '../../phone';
import { statusText, type SignInStage } from '../status-text';
import { usePhoneState } from '../use-phone-state';
import wordmark from '../../assets/wordmark-compact-dark-bg.svg';
import { productWord } from '../images/logo-mark';

/** What a failed view leaves: the wordmark and the status line; the rail is the way on. */
export function ViewFallback({ phone, stage }: { phone: Phone; stage: SignInStage }) {
  const state = usePhoneState(phone);
  return (
    <main class="dialer">
      <header>
        <img class="wordmark" src={wordmark} alt={productWord} />
        <p class="status">{statusText(stage, state)}</p>
      </header>
    </main>
  );
}
