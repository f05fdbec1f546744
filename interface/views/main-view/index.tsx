import { useCallback, useEffect, useRef, useState } from 'preact/hooks';
import { type DevicePrefs, loadDevicePrefs, saveDevicePrefs } from '../../audio';
import { addToHistory, type HistoryRecord, loadHistory, saveHistory } from '../../history';
import { createLogger } from '../../log';
import type { DirectoryEntry } from '../../phone';
import { RingbackPlayer, useDeviceRematch } from '../audio-cues';
import { Dialer } from '../dialer';
import { HistoryView } from '../history';
import { IncomingAlert, PlaybackPauser } from '../incoming';
import { PeoplePanel } from '../people';
import { QueuesPanel, useQueues } from '../queues';
import { Rail } from '../rail';
import { SettingsView } from '../settings';
import { useSignIn } from '../sign-in/use-sign-in';
import { useUpdater } from '../updates';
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
  const [view, setView] = useState<ViewName>('dialpad');
  const [history, setHistory] = useState<HistoryRecord[]>(loadHistory);
  // Calls that end in one turn (a lost connection ends them all) each build on the list the one before left.
  const historyNow = useRef(history);
  const [peopleOpen, setPeopleOpen] = useState(() => readPanelFlag(panelFlagKeys.people));
  const [queuesOpen, setQueuesOpen] = useState(() => readPanelFlag(panelFlagKeys.queues));
  const [devices, setDevices] = useState<DevicePrefs>(loadDevicePrefs);

  const chooseDevices = useCallback((chosen: DevicePrefs) => {
    setDevices(chosen);
    saveDevicePrefs(chosen);
  }, []);

  const replaceHistory = useCallback((records: HistoryRecord[]) => {
    historyNow.current = records;
    setHistory(records);
  }, []);

  // 1. The one phone and its sign-in, for the life of the view. Calls end long after any render, so each one is
  // added to the history list as it is then.
  const { phone, stage, account, onSignIn, onManual } = useSignIn({
    onCallEnded: (call) => replaceHistory(addToHistory(historyNow.current, call)),
    showSettings: () => setView('settings'),
  });

  const contacts = account?.directory ?? noContacts;

  // 2. Device preferences to the phone.
  useEffect(() => {
    if (!phone) return;
    phone.setMicrophone(devices.microphone);
    phone.setSpeaker(devices.speaker);
    phone.setCallVolume(devices.callVolume);
  }, [phone, devices.microphone, devices.speaker, devices.callVolume]);

  // 3. The busy flag: changes only on the phone's notifications, and feeds only the updater.
  const [busy, setBusy] = useState(false);
  useEffect(() => phone?.subscribe(() => setBusy(phone.getState().call !== 'idle')), [phone]);

  // 4. The updater and the queue poll, with their own effects.
  const updater = useUpdater(busy, phone);
  const queues = useQueues(stage === 'auto' && account !== undefined, queuesOpen);
  const queuesShown = queuesOpen && queues.available;

  // 5. Panel flags and window width.
  useEffect(() => {
    storePanelFlag(panelFlagKeys.people, peopleOpen);
    storePanelFlag(panelFlagKeys.queues, queuesOpen);
    const panels = Number(peopleOpen) + Number(queuesShown);
    setWindowWidth(baseWindowWidth + panelWidth * panels).catch((failure: unknown) =>
      logger.debug('window width unchanged', failure),
    );
  }, [peopleOpen, queuesOpen, queuesShown]);

  // 6. A chosen device that the system now lists under another id or label.
  useDeviceRematch(devices, chooseDevices);

  const togglePeople = useCallback(() => setPeopleOpen((open) => !open), []);
  const toggleQueues = useCallback(() => setQueuesOpen((open) => !open), []);
  const showDialpad = useCallback(() => setView('dialpad'), []);
  const clearHistory = useCallback(() => replaceHistory(saveHistory([])), [replaceHistory]);

  if (!phone) return <div class="app" />;
  return (
    <div class="app">
      <RingbackPlayer phone={phone} speakerId={devices.speaker} />
      <IncomingAlert phone={phone} ringerId={devices.ringer} volume={devices.ringerVolume} popup={devices.popup} />
      <PlaybackPauser phone={phone} enabled={devices.pauseMedia} />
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
        {view === 'settings' && (
          <SettingsView
            {...{ phone, stage, account, devices, chooseDevices, updater, onSignIn, onManual }}
            onConnected={showDialpad}
          />
        )}
        {view === 'dialpad' && <Dialer phone={phone} stage={stage} speakerId={devices.speaker} />}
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
      {peopleOpen && (
        <ViewBoundary key="people" fallback={<aside class="people" />}>
          <PeoplePanel phone={phone} contacts={contacts} onCalled={showDialpad} />
        </ViewBoundary>
      )}
      {queuesShown && (
        <ViewBoundary key="queues" fallback={<aside class="people queues" />}>
          <QueuesPanel phone={phone} queues={queues} onPulled={showDialpad} />
        </ViewBoundary>
      )}
    </div>
  );
}
