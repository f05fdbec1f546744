// The queues and history harness page: the phone page's real Phones (`window.T`), with the queue button, the queues
// panel and the history view mounted for one of them and wired the way the main view wires them.
import { render } from 'preact';
import { useEffect, useState } from 'preact/hooks';
import '../../../interface/assets/style.css';
import { addToHistory, type HistoryRecord, loadHistory, saveHistory } from '../../../interface/history';
import type { DirectoryEntry, Phone } from '../../../interface/phone';
import { waitingCount } from '../../../interface/queues';
import { HistoryView } from '../../../interface/views/history';
import { QueuesButton, QueuesPanel, useQueues } from '../../../interface/views/queues';
import './phone-page';

interface Harness {
  phone(name: string): Phone;
}

/** What the views told their owner, in order: `pulled`, `called`, `cleared`. */
const told: string[] = [];

function Views({ phone, contacts }: { phone: Phone; contacts: DirectoryEntry[] }) {
  const [open, setOpen] = useState(true);
  const queues = useQueues(true, open);
  const [records, setRecords] = useState<HistoryRecord[]>(loadHistory);
  useEffect(() => {
    const before = phone.onCallEnded;
    phone.onCallEnded = (call) => {
      before?.(call);
      setRecords((list) => addToHistory(list, call));
    };
  }, [phone]);
  const shown = open && queues.available;
  return (
    <div class="app">
      <nav class="rail">
        {queues.available && (
          <QueuesButton count={waitingCount(queues.queues)} open={shown} toggle={() => setOpen(!open)} />
        )}
      </nav>
      <HistoryView
        phone={phone}
        records={records}
        contacts={contacts}
        onCalled={() => told.push('called')}
        onClear={() => {
          told.push('cleared');
          setRecords(saveHistory([]));
        }}
      />
      {shown && <QueuesPanel phone={phone} queues={queues} onPulled={() => told.push('pulled')} />}
    </div>
  );
}

const V = {
  /** Mounts the views for phone `name` (made with `T.create`); remounting reloads the stored history. */
  mount(name: string, contacts: DirectoryEntry[]): void {
    const root = document.getElementById('root')!;
    render(null, root);
    const phone = (window as unknown as { T: Harness }).T.phone(name);
    render(<Views phone={phone} contacts={contacts} />, root);
  },
  unmount(): void {
    render(null, document.getElementById('root')!);
  },
  told: () => told,
};

Object.assign(window, { V });
