// Reads the build-settings file shared with the shell and turns it into the
// compile-time constants of the interface (esbuild `define`, also used by vitest).
import { readFileSync } from 'node:fs';

const hostPattern = /^(?:[A-Za-z0-9](?:[A-Za-z0-9.-]*[A-Za-z0-9])?|\[[0-9A-Fa-f:.]+\])(?::\d{1,5})?$/;

/**
 * Loads and checks the build settings.
 * @param {string} path the JSON file
 * @returns {{applicationId: string, pbxHost: string, updateEndpoint: string, updatePublicKey: string}}
 */
export function readBuildSettings(path) {
  let settings;
  try {
    settings = JSON.parse(readFileSync(path, 'utf8'));
  } catch (error) {
    throw new Error(`cannot read build settings ${path}: ${error.message}`);
  }
  for (const key of ['applicationId', 'pbxHost', 'updateEndpoint', 'updatePublicKey']) {
    if (typeof settings?.[key] !== 'string') throw new Error(`build settings ${path}: "${key}" must be a string`);
  }
  if (!settings.applicationId) throw new Error(`build settings ${path}: "applicationId" is empty`);
  // The host ends up inside wss:// and https:// addresses; anything but host[:port] would change their meaning.
  if (!hostPattern.test(settings.pbxHost)) throw new Error(`build settings ${path}: "pbxHost" must be host[:port]`);
  return settings;
}

/**
 * The constants the interface code sees (declared in globals.d.ts).
 * @param {ReturnType<typeof readBuildSettings>} settings
 * @returns {Record<string, string>} esbuild/vite `define` entries
 */
export function buildDefines(settings) {
  return {
    __APP_ID__: JSON.stringify(settings.applicationId),
    __PBX_HOST__: JSON.stringify(settings.pbxHost),
    __UPDATE_ENDPOINT__: JSON.stringify(settings.updateEndpoint),
    __UPDATE_PUBLIC_KEY__: JSON.stringify(settings.updatePublicKey),
  };
}
