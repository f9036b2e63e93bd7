import { describe, expect, it } from 'vitest';
import { translate } from '../src/lib/i18n/index.js';
import { categoryLabel, categoryOptions, filterVocabulary, saveCommand } from '../src/pages/vocabulary.js';

const t = (key, parameters) => translate('en', key, parameters);

const ENTRIES = [
  { id: '1', term: 'AI', display_as: 'Artificial Intelligence', category: 'abbreviation', enabled: true },
  { id: '2', term: 'Kubernetes', category: 'term', note: 'ai cluster', enabled: true },
  { id: '3', term: 'Jon Do', display_as: 'John Doe', category: 'correction', enabled: true },
  { id: '4', term: 'Maintain', category: 'term', enabled: false },
  { id: '5', term: 'Aiden', display_as: null, category: 'name' },
];

describe('vocabulary filter', () => {
  it.each([
    ['everything enabled, in order', '', 'all', ['1', '2', '3', '5']],
    ['term or display text, any case; not the note', 'ai', 'all', ['1', '5']],
    ['display text only', 'INTELLIGENCE', 'all', ['1']],
    ['a disabled entry is never listed', 'maintain', 'all', []],
    ['category alone', '', 'term', ['2']],
    ['search within a category', 'o', 'correction', ['3']],
    ['no match', 'zzz', 'all', []],
    ['an empty category', '', 'phrase', []],
  ])('%s', (_name, search, category, expected) => {
    expect(filterVocabulary(ENTRIES, search, category).map((entry) => entry.id)).toEqual(expected);
  });
});

describe('vocabulary save', () => {
  const form = (fields) => ({ term: '', display_as: '', category: 'name', note: '', ...fields });
  it.each([
    ['a blank term sends nothing', form({ term: '  \t ' }), null, null],
    ['an add sends empty texts as null', form({ term: ' Kafka ' }), null,
      { command: 'add_vocabulary', args: { term: ' Kafka ', category: 'name', displayAs: null, note: null } }],
    ['a display text hidden by the category is still sent', form({ term: 'x', display_as: 'y', note: 'n' }), null,
      { command: 'add_vocabulary', args: { term: 'x', category: 'name', displayAs: 'y', note: 'n' } }],
    ['an edit always switches the entry on', form({ term: 'AI', category: 'abbreviation' }), { id: 'e1', enabled: false },
      { command: 'update_vocabulary', args: { id: 'e1', term: 'AI', category: 'abbreviation', displayAs: null, note: null, enabled: true } }],
    ['an entry without an id is added', form({ term: 'x' }), { id: '' },
      { command: 'add_vocabulary', args: { term: 'x', category: 'name', displayAs: null, note: null } }],
  ])('%s', (_name, fields, editing, expected) => {
    const request = saveCommand(fields, editing);
    expect(request && { command: request.command, args: request.args }).toEqual(expected);
  });
});

describe('vocabulary categories', () => {
  it('labels the options with their descriptions and passes unknown values through', () => {
    expect(categoryOptions(t)[0].option).toBe('Names - Common people names, company names, and similar terms');
    expect(categoryOptions(t).map((option) => option.value)).toEqual(['name', 'term', 'abbreviation', 'correction', 'phrase']);
    expect(categoryLabel('phrase', t)).toBe('Phrases');
    expect(categoryLabel('slang', t)).toBe('slang');
  });
});
