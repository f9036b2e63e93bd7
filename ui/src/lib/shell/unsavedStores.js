// The notice of the stores whose changes the backend could not write: one
// line per store, naming it as the sidebar does, with the system's reason.
const STORE_LABELS = {
  settings: 'app.settings',
  history: 'app.history',
  vocabulary: 'app.vocabulary',
  power_modes: 'app.spaces',
};

// `list` is what `unsaved-stores-changed` carries and `get_unsaved_stores`
// answers: [{store, reason}]. Anything else counts as nothing unsaved.
export function unsavedNotices(list, t) {
  if (!Array.isArray(list)) return [];
  return list
    .filter((item) => item && typeof item.store === 'string')
    .map((item) => ({
      store: item.store,
      text: t('app.unsavedStore', {
        store: STORE_LABELS[item.store] ? t(STORE_LABELS[item.store]) : item.store,
        reason: String(item.reason ?? ''),
      }),
    }));
}
