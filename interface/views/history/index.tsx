import type { CallOutcome, HistoryRecord } from '../../history';
import { formatCallTime, formatDuration } from '../../history';
import type { DirectoryEntry, Phone } from '../../phone';
import { directoryName } from '../directory-name';
import { Icon } from '../icons';
import { labelOf, separator, Texts } from '../texts';
import { usePhoneState } from '../use-phone-state';

/** The text after the time of an unanswered call; an answered one shows its talk time instead. */
export const outcomeLabels: Readonly<Record<CallOutcome, string>> = Object.freeze({
  answered: '',
  missed: Texts.missed,
  elsewhere: Texts.answeredElsewhere,
  'no-answer': Texts.noAnswer,
});

export interface HistoryViewProps {
  phone: Phone;
  /** Newest first. */
  records: readonly HistoryRecord[];
  /** The staff directory, for names. */
  contacts: readonly DirectoryEntry[];
  /** A call back has been started: the main view shows the dialpad. */
  onCalled: () => void;
  onClear: () => void;
}

/** The call history: one row per call, newest first, each with a button to call the number back. */
export function HistoryView({ phone, records, contacts, onCalled, onClear }: HistoryViewProps) {
  const state = usePhoneState(phone);
  const canCall = state.registration === 'registered' && state.call === 'idle';
  return (
    <main class="history">
      <header>
        <h1>{Texts.history}</h1>
        {records.length > 0 && <button onClick={onClear}>{Texts.clearHistory}</button>}
      </header>
      {records.length === 0 && <p class="notice">{Texts.noHistory}</p>}
      <ul>
        {records.map((record) => (
          <HistoryRow
            key={`${record.at}-${record.number}`}
            record={record}
            contacts={contacts}
            canCall={canCall}
            callBack={(number) => {
              void phone.call(number);
              onCalled();
            }}
          />
        ))}
      </ul>
    </main>
  );
}

interface HistoryRowProps {
  record: HistoryRecord;
  contacts: readonly DirectoryEntry[];
  canCall: boolean;
  callBack: (number: string) => void;
}

function HistoryRow({ record, contacts, canCall, callBack }: HistoryRowProps) {
  // Records from damaged storage may lack any field; each then shows as empty text.
  const number = record.number ?? '';
  const shownName = directoryName(contacts, number) ?? record.name ?? '';
  const incoming = record.direction === 'in';
  const result =
    record.outcome === 'answered' ? formatDuration(record.seconds) : labelOf(outcomeLabels, record.outcome);
  return (
    <li class={record.outcome}>
      <span class="direction" title={incoming ? Texts.incomingCall : Texts.outgoingCall}>
        <Icon name={incoming ? 'incoming' : 'outgoing'} />
      </span>
      <span class="who">
        <span class="name">
          <bdi>{shownName || number}</bdi>
        </span>
        <span class="detail">
          {shownName && shownName !== number ? (
            <>
              <bdi>{number}</bdi>
              {separator}
            </>
          ) : (
            ''
          )}
          {formatCallTime(record.at)}
          {separator}
          {result}
        </span>
      </span>
      <button title={Texts.call} disabled={!canCall || number === ''} onClick={() => callBack(number)}>
        <Icon name="phone" />
      </button>
    </li>
  );
}
