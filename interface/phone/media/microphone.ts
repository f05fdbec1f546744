import { microphoneBusy, microphoneFailed, microphoneMissing, microphoneRefused } from '../shared/messages';

/** The browser's names for a microphone it cannot open, by the reason shown to the user. */
const reasons: Record<string, string> = {
  NotAllowedError: microphoneRefused,
  SecurityError: microphoneRefused,
  NotFoundError: microphoneMissing,
  OverconstrainedError: microphoneMissing,
  NotReadableError: microphoneBusy,
  AbortError: microphoneBusy,
};

/** A microphone that could not be opened; the message is the reason in the user's words. */
export class MicrophoneError extends Error {
  constructor(failure: unknown) {
    const name = failure instanceof Error || failure instanceof DOMException ? failure.name : '';
    super(reasons[name] ?? microphoneFailed, { cause: failure });
    this.name = 'MicrophoneError';
  }
}

/** Opens the microphone with the given constraints; fails with a {@link MicrophoneError}. */
export async function openMicrophone(constraints: MediaStreamConstraints): Promise<MediaStream> {
  try {
    return await navigator.mediaDevices.getUserMedia(constraints);
  } catch (failure) {
    throw new MicrophoneError(failure);
  }
}

/** Stops every track of a microphone stream (the device is released once no track uses it). */
export function closeMicrophone(stream: MediaStream): void {
  for (const track of stream.getTracks()) track.stop();
}
