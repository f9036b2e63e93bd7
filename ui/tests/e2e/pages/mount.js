// Test entry: mounts one page of the settings window by itself, with the
// properties the root would give it. The query names the page (`page`), the
// interface language (`lang`) and the properties as JSON (`props`). Callbacks
// the page calls are recorded in `window.__pageLog`, each with the state of
// the sign-out flag at that moment.
import '../../../src/app.css';
import { get } from 'svelte/store';
import Toaster from '../../../src/lib/Toaster.svelte';
import { showToast } from '../../../src/lib/stores/toasts.js';
import { setUiLanguage } from '../../../src/lib/i18n/index.js';
import { signOutInProgress } from '../../../src/lib/stores/signOut.js';
import { quotaStore } from '../../../src/lib/stores/quota.js';
import LoginPage from '../../../src/pages/LoginPage.svelte';
import ProfilePage from '../../../src/pages/ProfilePage.svelte';
import PermissionGuide from '../../../src/pages/PermissionGuide.svelte';
import SettingsPage from '../../../src/pages/SettingsPage.svelte';
import HistoryPage from '../../../src/pages/HistoryPage.svelte';
import VocabularyPage from '../../../src/pages/VocabularyPage.svelte';
import SpacesPage from '../../../src/pages/SpacesPage.svelte';

const PAGES = { login: LoginPage, profile: ProfilePage, permissions: PermissionGuide, settings: SettingsPage, history: HistoryPage, vocabulary: VocabularyPage, powermode: SpacesPage };
const CALLBACKS = ['onLoginSuccess', 'onLogout', 'onPermissionGranted'];

const query = new URLSearchParams(location.search);
const log = [];
window.__pageLog = log;
window.__quota = () => get(quotaStore);
// Any toast on demand, for the tests that measure how toasts read.
window.__showToast = showToast;
signOutInProgress.subscribe((value) => log.push({ name: 'signOutInProgress', value }));

const props = JSON.parse(query.get('props') ?? '{}');
for (const name of CALLBACKS) {
  props[name] = () => log.push({ name, signingOut: get(signOutInProgress) });
}

const language = query.get('lang') ?? 'en';
document.documentElement.lang = language;
setUiLanguage(language).then(() => {
  const target = document.getElementById('app');
  const holder = document.createElement('div');
  holder.className = 'h-full overflow-y-auto';
  target.append(holder);
  const Page = PAGES[query.get('page')];
  window.__page = new Page({ target: holder, props });
  new Toaster({ target });
});
