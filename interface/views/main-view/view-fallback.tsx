import type { Phone } from '../../phone';
import type { SignInStage } from '../../provisioning';
import { Wordmark } from '../images/wordmark';
import { StatusLine } from '../status-line';
import { usePhoneState } from '../use-phone-state';

/** What a failed view leaves: the wordmark and the status line; the rail is the way on. */
export function ViewFallback({ phone, stage }: { phone: Phone; stage: SignInStage }) {
  const state = usePhoneState(phone);
  return (
    <main class="dialer">
      <header>
        <Wordmark />
        <StatusLine stage={stage} state={state} />
      </header>
    </main>
  );
}
