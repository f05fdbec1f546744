import type { DirectoryEntry, Phone, PhoneState, PresenceState } from '../../phone';
import { useMemo } from 'preact/hooks';
import { Icon } from '../icons';
import { presenceLabels, separator, Texts } from '../texts';
import { useRowsInSight } from '../rows-in-sight';
import { usePhoneState } from '../use-phone-state';
import { lineState, rowButtons, rowKeys } from './row-buttons';

export interface PeoplePanelProps {
  phone: Phone;
  contacts: readonly DirectoryEntry[];
  /** A call or pickup was started here: the dialpad view shows it. */
  onCalled: () => void;
}

/** The side panel of colleagues with their line state and a call, pickup or transfer per colleague. */
export function PeoplePanel({ phone, contacts, onCalled }: PeoplePanelProps) {
  const state = usePhoneState(phone);
  const keys = useMemo(() => rowKeys(contacts), [contacts]);
  const rows = useRowsInSight(contacts.length);
  return (
    <aside class="people">
      <h1>{Texts.people}</h1>
      {contacts.length === 0 && <p class="notice">{Texts.noPeople}</p>}
      <ul class="in-sight" ref={rows.list} style={rows.style}>
        {contacts.slice(rows.first, rows.end).map((entry, offset) => (
          <PersonRow
            key={keys[rows.first + offset]}
            position={rows.first + offset + 1}
            count={contacts.length}
            phone={phone}
            state={state}
            entry={entry}
            line={lineState(state.presence, entry)}
            onCalled={onCalled}
          />
        ))}
      </ul>
    </aside>
  );
}

interface PersonRowProps {
  /** The row's place in the whole directory (from 1) and the directory's length, for assistive technology. */
  position: number;
  count: number;
  phone: Phone;
  state: PhoneState;
  entry: DirectoryEntry;
  line: PresenceState;
  onCalled: () => void;
}

function PersonRow({ position, count, phone, state, entry, line, onCalled }: PersonRowProps) {
  const label = presenceLabels[line];
  const buttons = rowButtons(state, line, state.pickable[entry.extension] === true);
  return (
    <li aria-posinset={position} aria-setsize={count}>
      <span class={`dot dot-${line}`} title={label} />
      <div class="who">
        <span class="name">
          <bdi>{entry.name}</bdi>
        </span>
        <span class="detail">
          <bdi>{entry.extension}</bdi>
          {separator}
          {label}
        </span>
      </div>
      {buttons.kind === 'pickup' && (
        <button
          type="button"
          title={Texts.pickup}
          disabled={buttons.disabled}
          onClick={() => {
            void phone.pickup(entry);
            onCalled();
          }}
        >
          <Icon name="pickup" />
        </button>
      )}
      {buttons.kind === 'transfer' && (
        <>
          <button
            type="button"
            title={Texts.transferBlind}
            disabled={buttons.disabled}
            onClick={() => void phone.transfer(entry.extension)}
          >
            <Icon name="transfer" />
          </button>
          <button
            type="button"
            title={Texts.transferAttended}
            disabled={buttons.disabled}
            onClick={() => void phone.consult(entry.extension)}
          >
            <Icon name="announce" />
          </button>
        </>
      )}
      {buttons.kind === 'call' && (
        <button
          type="button"
          title={Texts.call}
          disabled={buttons.disabled}
          onClick={() => {
            void phone.call(entry.extension);
            onCalled();
          }}
        >
          <Icon name="phone" />
        </button>
      )}
    </li>
  );
}
