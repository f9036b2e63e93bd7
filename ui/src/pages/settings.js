// The settings page's fixed choices and how it picks the provider and model
// it shows from the service's offer, its preferences and the local settings.

// Shown until the settings are read, and for the whole visit when reading
// them fails.
export const FALLBACK_SETTINGS = Object.freeze({
  asr_language: 'zh',
  audio_encoding: 'pcm',
  auto_punctuation: true,
  show_in_dock: true,
  show_text_in_floating_window: false,
  recording_mode: 'toggle',
  shortcut: 'Command+Shift+Space',
  ui_language: 'system',
});

// Options whose labels come from the text table carry a key.
export const UI_LANGUAGE_OPTIONS = [
  { value: 'system', key: 'settings.systemLanguage' },
  { value: 'zh', key: 'settings.chinese' },
  { value: 'en', key: 'settings.english' },
  { value: 'ja', key: 'settings.japanese' },
];

export const RECORDING_MODE_OPTIONS = [
  { value: 'toggle', key: 'settings.toggle' },
  { value: 'hold', key: 'settings.hold' },
];

// Fixed labels, the same in every interface language.
export const ASR_LANGUAGE_OPTIONS = [
  { value: 'zh', label: '中文普通话' },
  { value: 'en', label: 'English' },
  { value: 'ja', label: '日本語' },
  { value: 'yue', label: '粤语' },
  { value: 'ko', label: '한국어' },
];

export const ENCODING_OPTIONS = [
  { value: 'pcm', label: 'PCM 16-bit' },
  { value: 'opus', label: 'Opus' },
];

export const translatedOptions = (options, t) => options.map(({ value, key }) => ({ value, label: t(key) }));
export const nameOptions = (names) => (names ?? []).map((name) => ({ value: name, label: name }));

// Later sources win: the service's defaults fill empty choices, then its
// stored preferences, then the local settings replace them.
export function chooseProviders(current, models, preferences, settings) {
  let { aiProvider, aiModel, asrProvider } = current;
  if (!aiProvider && models?.default_ai_provider) aiProvider = models.default_ai_provider;
  if (!asrProvider && models?.default_asr_provider) asrProvider = models.default_asr_provider;
  for (const source of [preferences, settings]) {
    if (source?.preferred_ai_provider) aiProvider = source.preferred_ai_provider;
    if (source?.preferred_ai_model) aiModel = source.preferred_ai_model;
    if (source?.preferred_asr_provider) asrProvider = source.preferred_asr_provider;
  }
  return { aiProvider, aiModel, asrProvider };
}

// The models of the chosen provider; a model that is not among them moves to
// the first one. A provider without models keeps the model as it was.
export function modelChoice(models, aiProvider, aiModel) {
  if (!models || !aiProvider) return { modelOptions: [], aiModel };
  const names = models.ai_models?.[aiProvider] ?? [];
  const model = names.length > 0 && !names.includes(aiModel) ? names[0] : aiModel;
  return { modelOptions: nameOptions(names), aiModel: model };
}
