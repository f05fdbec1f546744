import { useCallback, useEffect, useState } from 'preact/hooks';
import { createLogger } from '../../log';
import { Phone } from '../../phone';
import { Rail } from '../rail';
import { SettingsView } from '../settings';
import type { SignInStage } from '../status-text';
import type { ViewName } from '../view-name';
import { panelFlagKeys, readPanelFlag, storePanelFlag } from './panel-flags';
import { ViewBoundary } from './view-boundary';
import { ViewFallback } from './view-fallback';
import { baseWindowWidth, panelWidth, setWindowWidth } from './window-width';

const logger = createLogger('views');

/**
 * The main window: owns the phone and the state every view shares, and lays out rail, current view and side
 * panels from left to right.
 */
export function MainView() {
  const [phone, setPhone] = useState<Phone>();
  const [view, setView] = useState<ViewName>('dialpad');
  // Written by the sign-in sequence.
  const [stage] = useState<SignInStage>('signing-in');
  const [peopleOpen, setPeopleOpen] = useState(() => readPanelFlag(panelFlagKeys.people));
  const [queuesOpen] = useState(() => readPanelFlag(panelFlagKeys.queues));

  // 1. The one phone, for the life of the view.
  useEffect(() => {
    const created = new Phone();
    setPhone(created);
    return () => void created.stop();
  }, []);

  // The queues panel is shown only while the queue service is available.
  const queuesShown = false;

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

  if (!phone) return <div class="app" />;
  return (
    <div class="app">
      <Rail phone={phone} view={view} setView={setView} peopleOpen={peopleOpen} togglePeople={togglePeople} />
      <ViewBoundary key={view} fallback={<ViewFallback phone={phone} stage={stage} />}>
        {view === 'settings' && <SettingsView phone={phone} stage={stage} />}
      </ViewBoundary>
    </div>
  );
}
