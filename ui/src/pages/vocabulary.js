// The vocabulary page's pure parts: the categories, the filter of the list,
// the texts of the term fields and the command a save sends.

export const CATEGORIES = [
  { value: 'name', label: 'vocabulary.categoryName', description: 'vocabulary.categoryNameDescription' },
  { value: 'term', label: 'vocabulary.categoryTerm', description: 'vocabulary.categoryTermDescription' },
  { value: 'abbreviation', label: 'vocabulary.categoryAbbreviation', description: 'vocabulary.categoryAbbreviationDescription' },
  { value: 'correction', label: 'vocabulary.categoryCorrection', description: 'vocabulary.categoryCorrectionDescription' },
  { value: 'phrase', label: 'vocabulary.categoryPhrase', description: 'vocabulary.categoryPhraseDescription' },
];

export const emptyForm = () => ({ term: '', display_as: '', category: 'name', note: '' });

export function formFromEntry(entry) {
  return {
    term: entry.term ?? '',
    display_as: entry.display_as ?? '',
    category: entry.category,
    note: entry.note ?? '',
  };
}

// The categories in the current language: `label` alone for chips and
// badges, `option` ("label - description") for the dialog's select.
export function categoryOptions(t) {
  return CATEGORIES.map((category) => ({
    value: category.value,
    label: t(category.label),
    description: t(category.description),
    option: `${t(category.label)} - ${t(category.description)}`,
  }));
}

// Any value that is not one of the five is shown as it is.
export function categoryLabel(value, t) {
  const category = CATEGORIES.find((entry) => entry.value === value);
  return category ? t(category.label) : value;
}

// Entries in their order that match the search in the term or the display
// text (not the note), fall in the category and are not disabled.
export function filterVocabulary(entries, searchText, categoryFilter) {
  const needle = String(searchText ?? '').toLowerCase();
  return entries.filter((entry) => {
    if (entry.enabled === false) return false;
    if (categoryFilter !== 'all' && entry.category !== categoryFilter) return false;
    if (!needle) return true;
    if (String(entry.term ?? '').toLowerCase().includes(needle)) return true;
    return entry.display_as != null && String(entry.display_as).toLowerCase().includes(needle);
  });
}

// Keys of the label and placeholder of the term field, and of the display
// field (none for the categories that have no display text).
export function fieldTexts(category) {
  if (category === 'abbreviation') {
    return {
      term: ['vocabulary.abbreviationField', 'vocabulary.abbreviationPlaceholder'],
      display: ['vocabulary.expandToField', 'vocabulary.expandToPlaceholder'],
    };
  }
  if (category === 'correction') {
    return {
      term: ['vocabulary.correctionField', 'vocabulary.correctionPlaceholder'],
      display: ['vocabulary.correctTextField', 'vocabulary.correctTextPlaceholder'],
    };
  }
  return { term: ['vocabulary.termField', 'vocabulary.termPlaceholder'], display: null };
}

// The command a save sends, or null when the term is blank. The texts go as
// typed (the backend trims the term); empty display text and note go as null;
// an edit always switches the entry on.
export function saveCommand(form, editing) {
  if (!String(form.term ?? '').trim()) return null;
  const fields = {
    term: form.term,
    category: form.category,
    displayAs: form.display_as || null,
    note: form.note || null,
  };
  if (editing?.id) {
    return { command: 'update_vocabulary', args: { id: editing.id, ...fields, enabled: true }, success: 'vocabulary.updateSuccess' };
  }
  return { command: 'add_vocabulary', args: fields, success: 'vocabulary.addSuccess' };
}
