// The Spaces page's and the editor's pure parts: the card's summary lines,
// the editor's option lists and trigger edits, and the record a save sends.

export const ASR_LANGUAGE_LABELS = { zh: '中文普通话', en: 'English', ja: '日本語', yue: '粤语', ko: '한국어' };

export const PROMPT_PRESETS = ['general', 'messaging', 'email', 'meeting', 'coding', 'note', 'translation', 'social'];
const PRESET_KEYS = {
  general: 'General',
  messaging: 'Messaging',
  email: 'Email',
  meeting: 'Meeting',
  coding: 'Coding',
  note: 'Note',
  translation: 'Translation',
  social: 'Social',
};

// Settings whose empty text or null means "no override" and is left out.
const OPTIONAL_KEYS = [
  'asr_language',
  'audio_encoding',
  'recording_mode',
  'input_device',
  'preferred_ai_provider',
  'preferred_ai_model',
  'preferred_asr_provider',
  'asr_hotwords',
  'asr_prompt',
  'prompt_preset',
  'prompt_template_id',
  'llm_system_prompt',
  'vocabulary',
];

export function triggerLine(config, t) {
  const apps = config.app_configs?.length ?? 0;
  const urls = config.url_configs?.length ?? 0;
  if (apps === 0 && urls === 0) return t('spaces.noTriggers');
  return t('spaces.appsCount', { apps, urls });
}

export function overrideSummary(settings, t) {
  const parts = [];
  const s = settings ?? {};
  if (s.asr_language) parts.push(ASR_LANGUAGE_LABELS[s.asr_language] ?? s.asr_language);
  if (s.recording_mode) parts.push(s.recording_mode === 'toggle' ? t('settings.toggle') : t('settings.hold'));
  if (s.audio_encoding) parts.push(String(s.audio_encoding).toUpperCase());
  if (s.auto_punctuation === true || s.auto_punctuation === false) {
    parts.push(`${t('settings.autoPunctuation')} ${t(s.auto_punctuation ? 'spaces.on' : 'spaces.off')}`);
  }
  return parts.length ? parts.join(' · ') : t('spaces.overridesNone');
}

export function editorOptions(t) {
  const none = { value: '', label: t('spaces.noOverride') };
  return {
    language: [none, ...Object.entries(ASR_LANGUAGE_LABELS).map(([value, label]) => ({ value, label }))],
    encoding: [none, { value: 'pcm', label: 'PCM 16-bit' }, { value: 'opus', label: 'Opus' }],
    recordingMode: [none, { value: 'toggle', label: t('settings.toggle') }, { value: 'hold', label: t('settings.hold') }],
    punctuation: [none, { value: 'true', label: t('spaces.on') }, { value: 'false', label: t('spaces.off') }],
    preset: [
      { value: '', label: t('spaces.autoDetect') },
      ...PROMPT_PRESETS.map((value) => ({
        value,
        label: `${t(`spaces.preset${PRESET_KEYS[value]}`)} - ${t(`spaces.preset${PRESET_KEYS[value]}Desc`)}`,
      })),
    ],
  };
}

export function splitCommaList(text) {
  return String(text ?? '')
    .split(',')
    .map((part) => part.trim())
    .filter((part) => part !== '');
}

export function initialOf(text) {
  const trimmed = String(text ?? '').trim();
  return trimmed ? [...trimmed][0].toUpperCase() : '?';
}

const isText = (value) => typeof value === 'string' && value !== '';
const keyCount = (object) => (object && typeof object === 'object' ? Object.keys(object).length : 0);

export function vocabularySize(vocabulary) {
  if (!vocabulary) return 0;
  return (vocabulary.names?.length ?? 0) + (vocabulary.terms?.length ?? 0) + keyCount(vocabulary.corrections) + keyCount(vocabulary.abbreviations);
}

export function countTexts(overrides, keys) {
  return keys.filter((key) => isText(overrides?.[key])).length;
}

export function visibleApps(apps, search) {
  const needle = String(search ?? '').toLowerCase();
  return (apps ?? []).filter((app) => {
    if (!String(app.name ?? '').trim()) return false;
    return String(app.name).toLowerCase().includes(needle) || String(app.bundle_identifier ?? '').toLowerCase().includes(needle);
  });
}

// A picked application is dropped again (every trigger of its bundle);
// otherwise it is added with a fresh id.
export function toggleAppTrigger(triggers, app, newId) {
  if (triggers.some((trigger) => trigger.bundle_identifier === app.bundle_identifier)) {
    return triggers.filter((trigger) => trigger.bundle_identifier !== app.bundle_identifier);
  }
  return [...triggers, { id: newId(), bundle_identifier: app.bundle_identifier, app_name: app.name }];
}

// The settings a save stores: the custom prompt only while its switch is on,
// no empty vocabulary, no empty optional key; auto_punctuation as it is.
export function buildSpaceSettings(overrides, useCustomPrompt) {
  const settings = { ...overrides };
  if (!useCustomPrompt) delete settings.llm_system_prompt;
  const vocabulary = settings.vocabulary;
  if (
    vocabulary == null ||
    (!(vocabulary.names?.length > 0) && !(vocabulary.terms?.length > 0) && keyCount(vocabulary.corrections) === 0 && keyCount(vocabulary.abbreviations) === 0)
  ) {
    delete settings.vocabulary;
  }
  for (const key of OPTIONAL_KEYS) {
    const value = settings[key];
    if (value === undefined || value === null || value === '') delete settings[key];
  }
  return settings;
}

export function buildSpaceRecord({ config, name, icon, emoji, appTriggers, siteTriggers, overrides, useCustomPrompt }) {
  return {
    id: config?.id ?? '',
    name: name.trim(),
    emoji,
    icon,
    app_configs: appTriggers,
    url_configs: siteTriggers,
    settings: buildSpaceSettings(overrides, useCustomPrompt),
    is_enabled: config ? config.is_enabled : true,
    is_default: config ? config.is_default : false,
    created_at: config ? config.created_at : 0,
    updated_at: config ? config.updated_at : 0,
  };
}
