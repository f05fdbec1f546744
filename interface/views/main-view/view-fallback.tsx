import wordmark from '../../assets/wordmark-compact-dark-bg.svg';
import type { Phone } from '../../phone';
import type { SignInStage } from '../../provisioning';
import { productWord } from '../images/logo-mark';
import { StatusLine } from '../status-line';
import { usePhoneState } from '../use-phone-state';

/** What a failed view leaves: the wordmark and the status line; the rail is the way on. */
export function ViewFallback({ phone, stage }: { phone: Phone; stage: SignInStage }) {
  const state = usePhoneState(phone);
  return (
    <main class="dialer">
      <header>
        <img class="wordmark" src={wordmark} alt={productWord} />
        <StatusLine stage={stage} state={state} />
      </header>
    </main>
  );
}
