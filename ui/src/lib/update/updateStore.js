// The update state of one window, the check that fills it and the download
// that installs what it found. The backend's updater answers the update it
// found as a handle (its resource id and metadata); that handle stays out of
// the store's value, so subscribers only see what they draw.
import { writable } from 'svelte/store';
import { createChannel, invoke } from '../bridge.js';
import { translateNow } from '../i18n/index.js';

// Shown when a failure carries no message of its own; the same in every
// interface language.
export const CHECK_FAILED_TEXT = '检查更新失败';
export const DOWNLOAD_FAILED_TEXT = '下载更新失败';

const initialState = () => ({ status: 'idle', updateInfo: null, downloadProgress: 0, error: null });

function createUpdateStore() {
  const { subscribe, set, update } = writable(initialState());
  let pending = null;
  const patch = (fields) => update((state) => ({ ...state, ...fields }));

  return {
    subscribe,
    reset() {
      pending = null;
      set(initialState());
    },
    setChecking: () => patch({ status: 'checking', error: null }),
    setUpdateAvailable(info, handle) {
      pending = handle;
      patch({ status: 'available', updateInfo: info, error: null });
    },
    setNoUpdate: () => patch({ status: 'no-update', error: null }),
    setDownloading: (percent) => patch({ status: 'downloading', downloadProgress: percent }),
    setInstalling: () => patch({ status: 'installing' }),
    setError: (text) => patch({ status: 'error', error: text }),
    getUpdate: () => pending,
  };
}

export const updateStore = createUpdateStore();

// The backend's refusal when the program's own folder cannot be written, so
// that no update could ever be installed over it (the updater's fixed text).
const FOLDER_NOT_WRITABLE = /^updates cannot be installed: the program's folder (.*) is not writable \(.*\)$/s;

// The backend's own rejections are plain texts, which carry no message the
// user could act on; only an error object's message is shown, and the one
// refusal the user can do something about, in the interface's language.
function failureText(error, fallback) {
  if (error instanceof Error && error.message) return error.message;
  const folder = typeof error === 'string' ? FOLDER_NOT_WRITABLE.exec(error)?.[1] : undefined;
  return folder === undefined ? fallback : translateNow('update.folderNotWritable', { folder });
}

// Answers the new version's UpdateInfo, or null when there is none or the
// check failed. A silent check that finds nothing leaves no trace.
export async function checkForUpdates({ silent = true } = {}) {
  updateStore.setChecking();
  try {
    const update = await invoke('plugin:updater|check');
    if (update) {
      const info = {
        version: update.version,
        currentVersion: update.currentVersion,
        date: update.date,
        body: update.body,
      };
      updateStore.setUpdateAvailable(info, update);
      return info;
    }
    if (silent) updateStore.reset();
    else updateStore.setNoUpdate();
  } catch (error) {
    updateStore.setError(failureText(error, CHECK_FAILED_TEXT));
  }
  return null;
}

// Downloads and installs the update the last successful check found; answers
// whether that finished. `onEvent` hears the download's events as they come.
export async function downloadAndInstallUpdate(onEvent) {
  const update = updateStore.getUpdate();
  if (!update) return false;
  let downloaded = 0;
  let total = 0;
  updateStore.setDownloading(0);
  const handle = (message) => {
    switch (message?.event) {
      case 'Started':
        total = message.data?.contentLength ?? 0;
        updateStore.setDownloading(0);
        onEvent?.(message);
        break;
      case 'Progress':
        downloaded += message.data?.chunkLength ?? 0;
        // Without a length the share is unknown: the bar waits at 0.
        if (total > 0) updateStore.setDownloading(Math.round((downloaded / total) * 100));
        onEvent?.(message);
        break;
      case 'Finished':
        updateStore.setInstalling();
        onEvent?.({ event: 'Finished' });
        break;
      default:
        break;
    }
  };
  try {
    await invoke('plugin:updater|download_and_install', { onEvent: createChannel(handle), rid: update.rid });
    return true;
  } catch (error) {
    updateStore.setError(failureText(error, DOWNLOAD_FAILED_TEXT));
    return false;
  }
}

// Restarts the program into the installed version; a failure is not caught.
export function relaunchApp() {
  return invoke('plugin:process|restart');
}
