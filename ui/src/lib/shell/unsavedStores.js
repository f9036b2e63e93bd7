// The notice of the stores whose changes the backend could not write: one
// line per reason, naming the stores as the sidebar does, with the system's
// reason.
const STORE_LABELS = {
  settings: 'app.settings',
  history: 'app.history',
  vocabulary: 'app.vocabulary',
  power_modes: 'app.spaces',
};

function joinNames(names, language) {
  try {
    return new Intl.ListFormat(language, { style: 'long', type: 'conjunction' }).format(names);
  } catch {
    return names.join(', ');
  }
}

// `list` is what `unsaved-stores-changed` carries and `get_unsaved_stores`
// answers: [{store, reason}]. Anything else counts as nothing unsaved.
// Stores that failed for the same reason share a line, in the list's order.
export function unsavedNotices(list, t, language) {
  if (!Array.isArray(list)) return [];
  const byReason = new Map();
  for (const item of list) {
    if (!item || typeof item.store !== 'string') continue;
    const reason = String(item.reason ?? '');
    if (!byReason.has(reason)) byReason.set(reason, []);
    byReason.get(reason).push(item.store);
  }
  return [...byReason].map(([reason, stores]) => ({
    stores,
    text: t('app.unsavedStore', {
      store: joinNames(
        stores.map((store) => (STORE_LABELS[store] ? t(STORE_LABELS[store]) : store)),
        language,
      ),
      reason,
    }),
  }));
}
