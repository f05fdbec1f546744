import type { Phone } from '../../phone';
import { formatDuration } from '../../history';
import { type CallQueue, type QueuesState, type WaitingCall, waitedSeconds, waitingCount } from '../../queues';
import { Icon } from '../icons';
import { separator, Texts } from '../texts';
import { usePhoneState } from '../use-phone-state';
import { useClock } from './use-clock';
import { usePull } from './use-pull';

/** A caller who has waited this long (seconds) is shown as late. */
export const lateAfterSeconds = 120;
/**
 * Callers listed per queue; the rest are counted below the list. Nobody pulls the thousandth caller by scrolling,
 * and a list of thousands would take the window longer than a frame to draw at every poll and every second.
 */
export const shownPerQueue = 50;

export interface QueuesPanelProps {
  phone: Phone;
  queues: QueuesState;
  /** A pull went through: the main view shows the dialpad. */
  onPulled: () => void;
}

/** The side panel of the user's queues: who waits in each, for how long, and a button to pull each caller. */
export function QueuesPanel({ phone, queues, onPulled }: QueuesPanelProps) {
  const state = usePhoneState(phone);
  const now = useClock(waitingCount(queues.queues) > 0);
  const { pulling, pullProblem, pull } = usePull(phone, queues, onPulled);
  const canPull = state.registration === 'registered' && state.call === 'idle' && pulling === undefined;
  return (
    <aside class="people queues">
      <h1>{Texts.queues}</h1>
      {pullProblem !== undefined && <p class="notice problem">{pullProblem}</p>}
      {queues.failed && <p class="notice">{Texts.queuesFailed}</p>}
      {queues.fetchedAt > 0 && queues.queues.length === 0 && <p class="notice">{Texts.noQueues}</p>}
      {queues.queues.map((queue) => (
        <QueueSection
          key={queue.queue}
          queue={queue}
          waited={(call) => waitedSeconds(call, queues.fetchedAt, now)}
          canPull={canPull}
          pull={pull}
        />
      ))}
    </aside>
  );
}

interface QueueSectionProps {
  queue: CallQueue;
  waited: (call: WaitingCall) => number | undefined;
  canPull: boolean;
  pull: (call: WaitingCall) => void;
}

function QueueSection({ queue, waited, canPull, pull }: QueueSectionProps) {
  const count = queue.calls.length;
  return (
    <section>
      <h2>
        <span class="name">
          <bdi>{queue.name}</bdi>
        </span>
        <span class={count > 0 ? 'count waiting' : 'count'}>{count}</span>
      </h2>
      {count === 0 ? (
        <p class="notice">{Texts.queueEmpty}</p>
      ) : (
        <ul>
          {queue.calls.slice(0, shownPerQueue).map((call) => (
            <WaitingRow key={call.id} call={call} seconds={waited(call)} canPull={canPull} pull={pull} />
          ))}
        </ul>
      )}
      {count > shownPerQueue && (
        <p class="notice more">
          {count - shownPerQueue} {Texts.moreWaiting}
        </p>
      )}
    </section>
  );
}

interface WaitingRowProps {
  call: WaitingCall;
  /** Undefined when the service gave no time it could mean: the row shows none. */
  seconds: number | undefined;
  canPull: boolean;
  pull: (call: WaitingCall) => void;
}

function WaitingRow({ call, seconds, canPull, pull }: WaitingRowProps) {
  const name = call.name ?? '';
  const number = call.number ?? '';
  return (
    <li>
      <span class="who">
        <span class="name">{name || number ? <bdi>{name || number}</bdi> : Texts.unknownCaller}</span>
        <span class="detail">
          {name && number ? (
            <>
              <bdi>{number}</bdi>
              {seconds === undefined ? '' : separator}
            </>
          ) : (
            ''
          )}
          {seconds !== undefined && (
            <span class={seconds >= lateAfterSeconds ? 'late' : undefined}>{formatDuration(seconds)}</span>
          )}
        </span>
      </span>
      <button title={Texts.pullCall} disabled={!canPull} onClick={() => pull(call)}>
        <Icon name="pickup" />
      </button>
    </li>
  );
}
