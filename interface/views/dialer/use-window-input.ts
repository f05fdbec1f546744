import { useEffect, useRef } from 'preact/hooks';
import { isFormField, pastedAddition, windowKeyAction } from './dial-rules';

export interface WindowInputHandlers {
  callOrHangup: () => void;
  erase: () => void;
  /** A typed character: key feedback, then appended. */
  type: (char: string) => void;
  /** Pasted text to append (already trimmed, never empty). */
  paste: (text: string) => void;
}

/**
 * Typing and pasting anywhere in the window while the dialer exists: one key handler and one paste handler,
 * registered once and removed with the dialer, always calling the latest handlers given.
 */
export function useWindowInput(handlers: WindowInputHandlers): void {
  const latest = useRef(handlers);
  latest.current = handlers;

  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      const action = windowKeyAction({
        key: event.key,
        ctrlKey: event.ctrlKey,
        altKey: event.altKey,
        metaKey: event.metaKey,
        inFormField: isFormField(event.target),
      });
      if (action.kind === 'ignore') return;
      event.preventDefault();
      if (action.kind === 'callOrHangup') latest.current.callOrHangup();
      else if (action.kind === 'erase') latest.current.erase();
      else latest.current.type(action.char);
    };
    const onPaste = (event: ClipboardEvent) => {
      if (isFormField(event.target)) return;
      const addition = pastedAddition(event.clipboardData?.getData('text/plain') ?? '');
      if (addition === undefined) return;
      event.preventDefault();
      latest.current.paste(addition);
    };
    window.addEventListener('keydown', onKeyDown);
    window.addEventListener('paste', onPaste);
    return () => {
      window.removeEventListener('keydown', onKeyDown);
      window.removeEventListener('paste', onPaste);
    };
  }, []);
}
