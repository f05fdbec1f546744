// The calls harness page: the real dialer and people panel over one real Phone, with the real style sheet, for the
// browser tests to drive through the page as a user does. `window.T` starts the phone and reads what it hears.
import { render } from 'preact';
import { useState } from 'preact/hooks';
import '../../../interface/assets/style.css';
import { type DirectoryEntry, Phone, type PhoneState, type StartOptions } from '../../../interface/phone';
import { streamEnergyProbe } from '../../../interface/phone/early-media';
import { Dialer } from '../../../interface/views/dialer';
import { PeoplePanel } from '../../../interface/views/people';

interface Leg {
  peerConnection(): RTCPeerConnection | undefined;
}

const phone = new Phone();
let showContacts: (contacts: DirectoryEntry[]) => void = () => undefined;
let calledCount = 0;

/** The main window's layout with the dialpad view and the people panel open (no rail: it is not under test). */
function Page() {
  const [contacts, setContacts] = useState<DirectoryEntry[]>([]);
  const [dialpadShown, setDialpadShown] = useState(true);
  showContacts = setContacts;
  const onCalled = () => {
    calledCount += 1;
    setDialpadShown(true);
  };
  return (
    <div class="app">
      {dialpadShown ? <Dialer phone={phone} stage="auto" speakerId="" /> : <main class="dialer" />}
      <PeoplePanel phone={phone} contacts={contacts} onCalled={onCalled} />
    </div>
  );
}

const root = document.getElementById('root');
if (root) render(<Page />, root);

function session(which: 'main' | 'consult'): Leg | undefined {
  const inner = phone as unknown as { session?: Leg; consultSession?: Leg };
  return which === 'main' ? inner.session : inner.consultSession;
}

const T = {
  start(options: StartOptions) {
    showContacts(options.contacts ?? []);
    return phone.start(options);
  },
  state: (): PhoneState => phone.getState(),
  calledCount: () => calledCount,
  hangupAll: () => phone.hangup(),

  /** Inbound packets of a leg so far. */
  async packets(which: 'main' | 'consult' = 'main'): Promise<number> {
    const pc = session(which)?.peerConnection();
    if (!pc) return 0;
    let packets = 0;
    (await pc.getStats()).forEach((report: { type: string; kind?: string; packetsReceived?: number }) => {
      if (report.type === 'inbound-rtp' && report.kind === 'audio') packets = report.packetsReceived ?? 0;
    });
    return packets;
  },

  /** Energy of what a leg received over `ms`, measured on its remote stream. */
  async heard(which: 'main' | 'consult', ms: number): Promise<number | null> {
    const leg = session(which);
    const probe = leg && streamEnergyProbe(leg as never);
    if (!probe) return null;
    await new Promise((resolve) => setTimeout(resolve, ms));
    const energy = await probe.read();
    probe.stop();
    return energy;
  },
};

Object.assign(window, { T });
