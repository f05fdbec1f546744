import { useEffect, useState } from 'preact/hooks';
import { appVersion, insideShell } from '../../bridge';

/** The application version from the shell; undefined while asked, or for good outside the shell or on failure. */
export function useAppVersion(): string | undefined {
  const [version, setVersion] = useState<string>();
  useEffect(() => {
    if (!insideShell) return undefined;
    let live = true;
    appVersion().then(
      (value) => live && setVersion(value),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, []);
  return version;
}
