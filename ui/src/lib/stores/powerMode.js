// The Spaces (power modes) of this window: the list, which one's session is
// in effect, and the installed applications the editor offers as triggers.
// Every operation wraps one backend command, applies its answer to the list
// held at that moment and reports success or failure as a toast.
import { derived, get, writable } from 'svelte/store';
import { invoke, listen } from '../bridge.js';
import { translateNow } from '../i18n/index.js';
import { spaceIconEmoji } from '../spaces/spaceIcons.js';
import { showToast } from './toasts.js';

export function createPowerModeStore() {
  const configs = writable([]);
  const activeConfigId = writable(null);
  const isLoading = writable(true);
  const installedApps = writable([]);
  const isLoadingApps = writable(false);
  let unlisten = null;
  let listening = false;
  let appsLoaded = false;

  const fail = (consoleText, error, key) => {
    console.error(consoleText, error);
    if (key) showToast(`${translateNow(key)}: ${String(error)}`, 'error');
  };

  async function loadConfigs() {
    isLoading.set(true);
    try {
      configs.set(await invoke('get_power_modes'));
      const active = await invoke('get_active_power_mode');
      activeConfigId.set(active?.id ?? null);
    } catch (error) {
      console.error('Failed to load power modes:', error);
      showToast(translateNow('spaces.loadFailed'), 'error');
    } finally {
      isLoading.set(false);
    }
  }

  async function loadInstalledApps() {
    if (appsLoaded) return;
    isLoadingApps.set(true);
    try {
      installedApps.set(await invoke('get_apps'));
      appsLoaded = true;
    } catch (error) {
      fail('Failed to load installed apps:', error, null);
    } finally {
      isLoadingApps.set(false);
    }
  }

  async function createConfig(name, icon) {
    try {
      const created = await invoke('create_power_mode', { name, emoji: spaceIconEmoji(icon), icon });
      configs.update((list) => [...list, created]);
      showToast(translateNow('spaces.created'));
      return created;
    } catch (error) {
      fail('Failed to create power mode:', error, 'spaces.createFailed');
      return null;
    }
  }

  async function updateConfig(config) {
    try {
      const stored = await invoke('update_power_mode', { config });
      configs.update((list) => list.map((entry) => (entry.id === stored.id ? stored : entry)));
      showToast(translateNow('spaces.updated'));
      return true;
    } catch (error) {
      fail('Failed to update power mode:', error, 'spaces.updateFailed');
      return false;
    }
  }

  async function deleteConfig(id) {
    try {
      await invoke('delete_power_mode', { id });
      configs.update((list) => list.filter((entry) => entry.id !== id));
      showToast(translateNow('spaces.deleted'));
      return true;
    } catch (error) {
      fail('Failed to delete power mode:', error, 'spaces.deleteFailed');
      return false;
    }
  }

  async function setDefault(id) {
    try {
      await invoke('set_default_power_mode', { id });
      configs.update((list) => list.map((entry) => ({ ...entry, is_default: entry.id === id })));
      showToast(translateNow('spaces.defaultSaved'));
      return true;
    } catch (error) {
      fail('Failed to set default:', error, 'spaces.updateFailed');
      return false;
    }
  }

  async function clearDefault() {
    try {
      await invoke('clear_default_power_mode');
      configs.update((list) => list.map((entry) => ({ ...entry, is_default: false })));
      showToast(translateNow('spaces.defaultCleared'));
      return true;
    } catch (error) {
      fail('Failed to clear default:', error, 'spaces.updateFailed');
      return false;
    }
  }

  async function toggleEnabled(id) {
    try {
      const enabled = await invoke('toggle_power_mode_enabled', { id });
      configs.update((list) => list.map((entry) => (entry.id === id ? { ...entry, is_enabled: enabled } : entry)));
      return enabled;
    } catch (error) {
      fail('Failed to toggle:', error, 'spaces.operationFailed');
      return get(configs).find((entry) => entry.id === id)?.is_enabled ?? true;
    }
  }

  async function getActiveWindow() {
    try {
      return await invoke('get_active_window');
    } catch (error) {
      fail('Failed to get active window:', error, null);
      return { bundle_id: null, app_name: null, url: null };
    }
  }

  // At most one registration at a time; one that resolves after cleanup is
  // undone at once.
  async function setupEventListener() {
    if (listening) return;
    listening = true;
    let stop;
    try {
      stop = await listen('power-mode-changed', (event) => activeConfigId.set(event.payload ?? null));
    } catch (error) {
      listening = false;
      console.error('Failed to listen for power mode changes:', error);
      return;
    }
    if (listening) unlisten = stop;
    else stop();
  }

  function cleanup() {
    listening = false;
    unlisten?.();
    unlisten = null;
  }

  return {
    configs: { subscribe: configs.subscribe },
    activeConfigId: { subscribe: activeConfigId.subscribe },
    isLoading: { subscribe: isLoading.subscribe },
    installedApps: { subscribe: installedApps.subscribe },
    isLoadingApps: { subscribe: isLoadingApps.subscribe },
    loadConfigs,
    loadInstalledApps,
    createConfig,
    updateConfig,
    deleteConfig,
    setDefault,
    clearDefault,
    toggleEnabled,
    getActiveWindow,
    setupEventListener,
    cleanup,
  };
}

export const powerModeStore = createPowerModeStore();

export const activePowerMode = derived(
  [powerModeStore.configs, powerModeStore.activeConfigId],
  ([list, id]) => list.find((config) => config.id === id) ?? null,
);
