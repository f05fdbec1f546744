import wordmark from '../../assets/wordmark-compact-dark-bg.svg';
import { useAppVersion } from './use-app-version';

/** Stands in for the real views until they exist: shows which window this is and the program's version. */
export function Placeholder({ label }: { label: string }) {
  const version = useAppVersion();
  return (
    <main class="placeholder">
      <img class="wordmark" src={wordmark} alt="Vestralun" />
      <h1>Vestralun sími</h1>
      <dl>
        <dt>Gluggi</dt>
        <dd>{label}</dd>
        <dt>Útgáfa</dt>
        <dd>{version ?? 'óþekkt'}</dd>
      </dl>
    </main>
  );
}
