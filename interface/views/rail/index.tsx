import type { ComponentChildren } from 'preact';
import type { Phone } from '../../phone';
import { type QueuesState, waitingCount } from '../../queues';
import { Icon } from '../icons';
import { logoMark, productWord } from '../images/logo-mark';
import { QueuesButton } from '../queues';
import { glyphs, labelOf, registrationLabels, Texts } from '../texts';
import { usePhoneState } from '../use-phone-state';
import type { ViewName } from '../view-name';

export interface RailProps {
  phone: Phone;
  view: ViewName;
  setView: (view: ViewName) => void;
  peopleOpen: boolean;
  togglePeople: () => void;
  /** Given only while the queue service is in use: then the queue button shows. */
  queues?: QueuesState;
  /** The queues panel is shown. */
  queuesOpen: boolean;
  toggleQueues: () => void;
}

/** The navigation column: the mark with the registration dot, the view buttons and the panel toggles. */
export function Rail(props: RailProps) {
  const { phone, view, setView, peopleOpen, togglePeople, queues, queuesOpen, toggleQueues } = props;
  const { registration } = usePhoneState(phone);
  const viewButton = (name: ViewName, title: string, face: ComponentChildren) => (
    <button
      type="button"
      class={view === name ? 'active' : undefined}
      title={title}
      aria-label={title}
      aria-current={view === name ? 'page' : undefined}
      onClick={() => setView(name)}
    >
      {face}
    </button>
  );
  return (
    <nav class="rail">
      <div class="mark" title={labelOf(registrationLabels, registration)}>
        <img src={logoMark} alt={productWord} />
        <span class={`presence presence-${registration}`} />
      </div>
      {viewButton('dialpad', Texts.dialpad, glyphs.dialpad)}
      {viewButton('history', Texts.history, <Icon name="clock" />)}
      <button
        type="button"
        class={peopleOpen ? 'open' : undefined}
        title={Texts.people}
        aria-label={Texts.people}
        aria-pressed={peopleOpen}
        onClick={togglePeople}
      >
        <Icon name="people" />
      </button>
      {queues && <QueuesButton count={waitingCount(queues.queues)} open={queuesOpen} toggle={toggleQueues} />}
      <div class="spacer" />
      {viewButton('settings', Texts.settings, glyphs.settings)}
    </nav>
  );
}
