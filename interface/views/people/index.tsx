import type { DirectoryEntry, Phone, PhoneState, PresenceState } from '../../phone';
import { Icon } from '../icons';
import { presenceLabels, separator, Texts } from '../texts';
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
  const keys = rowKeys(contacts);
  return (
    <aside class="people">
      <h1>{Texts.people}</h1>
      {contacts.length === 0 && <p class="notice">{Texts.noPeople}</p>}
      <ul>
        {contacts.map((entry, index) => (
          <PersonRow
            key={keys[index]}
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
  phone: Phone;
  state: PhoneState;
  entry: DirectoryEntry;
  line: PresenceState;
  onCalled: () => void;
}

function PersonRow({ phone, state, entry, line, onCalled }: PersonRowProps) {
  const label = presenceLabels[line];
  const buttons = rowButtons(state, line);
  return (
    <li>
      <span class={`dot dot-${line}`} title={label} />
      <div class="who">
        <span class="name">{entry.name}</span>
        <span class="detail">
          {entry.extension}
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
