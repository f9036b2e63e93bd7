// A signed-in backend for the root's page tests: the answers of every command
// the root sends at start-up, and a page opener that stubs the web view's
// microphone (granted or refused) before any page script runs.
import { openPage } from './harness.js';

export const BACKEND = {
  get_settings: { value: { ui_language: 'en', shortcut: 'Control+Space', show_text_in_floating_window: false } },
  get_shortcut_registration: { value: { failed: false } },
  check_permissions: { value: { microphone: true, accessibility: true, input_monitoring: true } },
  get_auth_state: { value: { isLoggedIn: true, email: 'user.one@example.com', keyringAvailable: true } },
  get_user_profile: { value: { email: 'user.one@example.com', subscription_tier: 'pro' } },
  get_user_quota: {
    value: { tier: 'pro', daily_used: 3, daily_limit: 100, monthly_used: 1234, monthly_limit: 5000, is_unlimited: false },
  },
  connect_to_server: { value: null },
  get_connection_state: { value: { state: 'connected' } },
  get_recording_state: { value: { state: 'idle' } },
  get_unsaved_stores: { value: [] },
  get_history_metrics: {
    value: { total_dictation_seconds: 5430, total_characters: 12345, saved_seconds: 89, average_characters_per_minute: 137 },
  },
  is_fn_key_available: { value: false },
  stop_fn_key_monitor: { value: null },
  hide_recorder_panel: { value: null },
  'plugin:window|start_dragging': { value: null },
  // What the history, vocabulary and Spaces pages read when they open.
  get_history: { value: [] },
  get_vocabulary: { value: [] },
  get_power_modes: { value: [] },
  get_active_power_mode: { value: null },
  // And the settings and profile pages.
  'plugin:app|version': { value: '0.1.0' },
  get_available_models: {
    value: { tier: 'free', ai_providers: [], ai_models: {}, asr_providers: [], features: [] },
  },
  get_user_preferences: { value: {} },
  // The settings window's update check three seconds after start-up.
  'plugin:updater|check': { value: null },
};

export const SIGNED_OUT = {
  get_auth_state: { value: { isLoggedIn: false, email: null, keyringAvailable: true } },
  get_connection_state: { value: { state: 'disconnected' } },
};

function stubMicrophone(granted) {
  const media = {
    getUserMedia: () =>
      granted === 'pending'
        ? new Promise(() => {})
        : granted === 'later'
        ? new Promise((settle, refuse) => {
            window.__answerMicrophone = (yes) =>
              yes ? settle({ getTracks: () => [{ stop: () => {} }] }) : refuse(new DOMException('Permission denied', 'NotAllowedError'));
          })
        : granted
        ? Promise.resolve({ getTracks: () => [{ stop: () => (window.__orvaneMicStops = (window.__orvaneMicStops ?? 0) + 1) }] })
        : Promise.reject(new DOMException('Permission denied', 'NotAllowedError')),
  };
  Object.defineProperty(navigator, 'mediaDevices', { value: media, configurable: true });
}

// Options as openPage, plus `commands` merged over BACKEND and `microphone`
// (true, false, 'pending' for a request never answered, or 'later' for one
// answered when the page calls window.__answerMicrophone(granted)).
export function openApp(serverUrl, { commands = {}, microphone = true, beforeLoad, ...options } = {}) {
  return openPage(serverUrl, {
    ...options,
    commands: { ...BACKEND, ...commands },
    async beforeLoad(page) {
      await page.addInitScript(stubMicrophone, microphone);
      if (beforeLoad) await beforeLoad(page);
    },
  });
}

// Resolves once the root's start-up sequence has reached its last command.
export async function startedUp(session) {
  await session.page.waitForFunction(() =>
    window.__orvaneFake.calls.some((call) => call.command === 'is_fn_key_available'),
  );
}
