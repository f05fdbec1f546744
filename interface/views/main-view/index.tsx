import { useCallback, useEffect, useRef, useState } from 'preact/hooks';
import { addToHistory, type HistoryRecord, loadHistory, saveHistory } from '../../history';
import { createLogger } from '../../log';
import { type DirectoryEntry, Phone } from '../../phone';
import type { ConfigDocument } from '../../provisioning';
import { HistoryView } from '../history';
import { QueuesPanel, useQueues } from '../queues';
import { Rail } from '../rail';
import { SettingsView } from '../settings';
import type { SignInStage } from '../status-text';
import type { ViewName } from '../view-name';
import { panelFlagKeys, readPanelFlag, storePanelFlag } from './panel-flags';
import { ViewBoundary } from './view-boundary';
import { ViewFallback } from './view-fallback';
import { baseWindowWidth, panelWidth, setWindowWidth } from './window-width';

const logger = createLogger('views');
const noContacts: readonly DirectoryEntry[] = Object.freeze([]);

/**
 * The main window: owns the phone and the state every view shares, and lays out rail, current view and side
 * panels from left to right.
 */
export function MainView() {
  const [phone, setPhone] = useState<Phone>();
  const [view, setView] = useState<ViewName>('dialpad');
  // Both written by the sign-in sequence.
  const [stage] = useState<SignInStage>('signing-in');
  const [account] = useState<ConfigDocument>();
  const [history, setHistory] = useState<HistoryRecord[]>(loadHistory);
  // Calls that end in one turn (a lost connection ends them all) each build on the list the one before left.
  const historyNow = useRef(history);
  const [peopleOpen, setPeopleOpen] = useState(() => readPanelFlag(panelFlagKeys.people));
  const [queuesOpen, setQueuesOpen] = useState(() => readPanelFlag(panelFlagKeys.queues));

  const contacts = account?.directory ?? noContacts;
  const queues = useQueues(stage === 'auto' && account !== undefined, queuesOpen);
  const queuesShown = queuesOpen && queues.available;

  const replaceHistory = useCallback((records: HistoryRecord[]) => {
    historyNow.current = records;
    setHistory(records);
  }, []);

  // 1. The one phone, for the life of the view; each ended call goes to the history.
  useEffect(() => {
    const created = new Phone();
    created.onCallEnded = (call) => replaceHistory(addToHistory(historyNow.current, call));
    setPhone(created);
    return () => void created.stop();
  }, [replaceHistory]);

  // 5. Panel flags and window width.
  useEffect(() => {
    storePanelFlag(panelFlagKeys.people, peopleOpen);
    storePanelFlag(panelFlagKeys.queues, queuesOpen);
    const panels = Number(peopleOpen) + Number(queuesShown);
    setWindowWidth(baseWindowWidth + panelWidth * panels).catch((failure: unknown) =>
      logger.debug('window width unchanged', failure),
    );
  }, [peopleOpen, queuesOpen, queuesShown]);

  const togglePeople = useCallback(() => setPeopleOpen((open) => !open), []);
  const toggleQueues = useCallback(() => setQueuesOpen((open) => !open), []);
  const showDialpad = useCallback(() => setView('dialpad'), []);
  const clearHistory = useCallback(() => replaceHistory(saveHistory([])), [replaceHistory]);

  if (!phone) return <div class="app" />;
  return (
    <div class="app">
      <Rail
        phone={phone}
        view={view}
        setView={setView}
        peopleOpen={peopleOpen}
        togglePeople={togglePeople}
        queues={stage === 'auto' && queues.available ? queues : undefined}
        queuesOpen={queuesShown}
        toggleQueues={toggleQueues}
      />
      <ViewBoundary key={view} fallback={<ViewFallback phone={phone} stage={stage} />}>
        {view === 'settings' && <SettingsView phone={phone} stage={stage} />}
        {view === 'history' && (
          <HistoryView
            phone={phone}
            records={history}
            contacts={contacts}
            onCalled={showDialpad}
            onClear={clearHistory}
          />
        )}
      </ViewBoundary>
      {queuesShown && (
        <ViewBoundary key="queues" fallback={<aside class="people queues" />}>
          <QueuesPanel phone={phone} queues={queues} onPulled={showDialpad} />
        </ViewBoundary>
      )}
    </div>
  );
}
