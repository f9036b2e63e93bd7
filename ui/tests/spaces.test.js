import { describe, expect, it } from 'vitest';
import { translate } from '../src/lib/i18n/index.js';
import { buildSpaceRecord, initialOf, overrideSummary, splitCommaList, toggleAppTrigger, triggerLine, visibleApps } from '../src/pages/spaces.js';
import { findSpaceIcon, resolveSpaceIconId, spaceIconEmoji, spaceIcons } from '../src/lib/spaces/spaceIcons.js';

const t = (key, parameters) => translate('en', key, parameters);

describe('space icons', () => {
  it.each([
    ['a known id wins over the emoji', 'code', '🎯', 'code'],
    ['an unknown id falls back to the emoji', 'target', '🎯', 'focus'],
    ['no id, the emoji', undefined, '🔥', 'flame'],
    ['unknown both', 'nope', '🦄', 'spark'],
    ['nothing at all', null, null, 'spark'],
  ])('%s', (_name, icon, emoji, expected) => {
    expect(resolveSpaceIconId(icon, emoji)).toBe(expected);
  });

  it('has sixteen icons with unique ids and emoji, and falls back to spark', () => {
    expect(spaceIcons).toHaveLength(16);
    expect(new Set(spaceIcons.map((icon) => icon.id)).size).toBe(16);
    expect(new Set(spaceIcons.map((icon) => icon.emoji)).size).toBe(16);
    expect(findSpaceIcon('').id).toBe('spark');
    expect(spaceIconEmoji('briefcase')).toBe('💼');
  });
});

describe('comma lists and initials', () => {
  it.each([
    ['WebSocket, React,', ['WebSocket', 'React']],
    [' a ,, b , ', ['a', 'b']],
    ['', []],
    ['one', ['one']],
  ])('%j', (text, expected) => {
    expect(splitCommaList(text)).toEqual(expected);
  });

  it.each([
    ['  firefox ', 'F'],
    ['', '?'],
    ['   ', '?'],
    ['ärger', 'Ä'],
  ])('initial of %j', (text, expected) => {
    expect(initialOf(text)).toBe(expected);
  });
});

describe('space record builder', () => {
  const STORED = {
    id: 'id-1',
    name: 'Mail',
    emoji: '📧',
    icon: 'mail',
    app_configs: [],
    url_configs: [],
    settings: {},
    is_enabled: false,
    is_default: true,
    created_at: 100,
    updated_at: 200,
  };
  const build = (overrides, { config = null, useCustomPrompt = false, name = ' Work ' } = {}) =>
    buildSpaceRecord({ config, name, icon: 'briefcase', emoji: '💼', appTriggers: [], siteTriggers: [], overrides, useCustomPrompt });

  it.each([
    ['a new Space with nothing set', {}, {}, {}],
    [
      'empty texts and nulls are left out; auto_punctuation null stays null',
      { asr_language: '', audio_encoding: null, recording_mode: 'hold', input_device: 'mic-2', auto_punctuation: null, prompt_template_id: '' },
      {},
      { recording_mode: 'hold', input_device: 'mic-2', auto_punctuation: null },
    ],
    ['auto_punctuation false is kept', { auto_punctuation: false }, {}, { auto_punctuation: false }],
    ['the custom prompt goes while the switch is on', { llm_system_prompt: 'Be brief' }, { useCustomPrompt: true }, { llm_system_prompt: 'Be brief' }],
    ['the custom prompt is dropped when the switch is off', { llm_system_prompt: 'Be brief', prompt_preset: 'email' }, {}, { prompt_preset: 'email' }],
    ['an empty vocabulary is dropped', { vocabulary: { names: [], terms: [], corrections: {}, abbreviations: {} } }, {}, {}],
    ['a null vocabulary is dropped', { vocabulary: null }, {}, {}],
    [
      'a vocabulary with only a correction stays as it was',
      { vocabulary: { names: [], terms: [], corrections: { 'jon do': 'John Doe' } } },
      {},
      { vocabulary: { names: [], terms: [], corrections: { 'jon do': 'John Doe' } } },
    ],
    ['terms alone keep the vocabulary', { vocabulary: { terms: ['React'] } }, {}, { vocabulary: { terms: ['React'] } }],
  ])('%s', (_name, overrides, options, expected) => {
    expect(build(overrides, options).settings).toEqual(expected);
  });

  it('fills a new Space with its defaults and keeps the stored fields of an edited one', () => {
    expect(build({})).toEqual({
      id: '',
      name: 'Work',
      emoji: '💼',
      icon: 'briefcase',
      app_configs: [],
      url_configs: [],
      settings: {},
      is_enabled: true,
      is_default: false,
      created_at: 0,
      updated_at: 0,
    });
    const edited = build({}, { config: STORED, name: 'Mail 2' });
    expect(edited).toMatchObject({ id: 'id-1', name: 'Mail 2', is_enabled: false, is_default: true, created_at: 100, updated_at: 200 });
  });

  it('does not change the overrides it was given', () => {
    const overrides = { asr_language: '', llm_system_prompt: 'x' };
    build(overrides);
    expect(overrides).toEqual({ asr_language: '', llm_system_prompt: 'x' });
  });
});

describe('space card lines', () => {
  it.each([
    ['nothing', {}, 'No settings overridden'],
    ['all null, as a new Space', { asr_language: null, recording_mode: null, audio_encoding: null, auto_punctuation: null }, 'No settings overridden'],
    ['punctuation off only', { auto_punctuation: false }, 'Auto Punctuation Off'],
    ['an unknown language as it is', { asr_language: 'fr' }, 'fr'],
    ['all four', { asr_language: 'yue', recording_mode: 'push', audio_encoding: 'opus', auto_punctuation: true }, '粤语 · Hold to Record · OPUS · Auto Punctuation On'],
  ])('%s', (_name, settings, expected) => {
    expect(overrideSummary(settings, t)).toBe(expected);
  });

  it.each([
    [[], [], 'No triggers configured'],
    [[{}], [], '1 apps, 0 sites'],
    [[], [{}, {}], '0 apps, 2 sites'],
  ])('triggers %j %j', (apps, urls, expected) => {
    expect(triggerLine({ app_configs: apps, url_configs: urls }, t)).toBe(expected);
  });
});

describe('application triggers', () => {
  const APPS = [
    { bundle_identifier: 'org.mozilla.firefox', name: 'Firefox', icon_path: null },
    { bundle_identifier: 'com.example.Code', name: 'Editor', icon_path: '/usr/share/icons/code.png' },
    { bundle_identifier: 'com.example.blank', name: '  ', icon_path: null },
  ];
  it.each([
    ['', ['org.mozilla.firefox', 'com.example.Code']],
    ['FIRE', ['org.mozilla.firefox']],
    ['example.code', ['com.example.Code']],
    ['blank', []],
  ])('search %j', (search, expected) => {
    expect(visibleApps(APPS, search).map((app) => app.bundle_identifier)).toEqual(expected);
  });

  it('adds a picked application and drops every trigger of it when picked again', () => {
    let n = 0;
    const id = () => `t${++n}`;
    const once = toggleAppTrigger([], APPS[0], id);
    expect(once).toEqual([{ id: 't1', bundle_identifier: 'org.mozilla.firefox', app_name: 'Firefox' }]);
    const doubled = [...once, { id: 'x', bundle_identifier: 'org.mozilla.firefox', app_name: 'Firefox' }];
    expect(toggleAppTrigger(doubled, APPS[0], id)).toEqual([]);
  });
});
