// The Spaces page and its editor with the fake bridge: the cards' lines and
// marks, default and switch, the active mark from power-mode-changed, the
// editor's create (two commands) and edit with the exact records, and delete
// behind the confirmation, refused and accepted.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { holdClock, openSinglePage, screenshotMatrix, startPagesServer } from './singlePage.js';

const base = (fields) => ({
  app_configs: [],
  url_configs: [],
  settings: {},
  is_enabled: true,
  is_default: false,
  created_at: 10,
  updated_at: 20,
  ...fields,
});
const SPACES = [
  base({
    id: 'm1',
    name: 'Mail',
    emoji: '🔥',
    icon: null,
    app_configs: [{ id: 'a1', bundle_identifier: 'com.example.mail', app_name: 'Mailer' }],
    settings: { auto_punctuation: false },
  }),
  base({
    id: 'm2',
    name: 'Code',
    emoji: '💻',
    icon: 'code',
    is_default: true,
    settings: { asr_language: null, audio_encoding: null, recording_mode: null, auto_punctuation: null },
  }),
  base({
    id: 'm3',
    name: 'Notes',
    emoji: '🎯',
    icon: 'target',
    is_enabled: false,
    url_configs: [{ id: 'u1', url: 'notes.example.com' }],
    settings: {
      asr_language: 'fr',
      auto_punctuation: null,
      preferred_ai_model: 'gpt-x',
      llm_system_prompt: '',
      vocabulary: { names: [], terms: [], corrections: { 'jon do': 'John Doe' } },
    },
  }),
];
const APPS = [
  { bundle_identifier: 'com.example.Code', name: 'Editor', icon_path: '/usr/share/icons/editor.png' },
  { bundle_identifier: 'org.mozilla.firefox', name: 'Firefox', icon_path: null },
];
const APPS_WITHOUT_ICONS = APPS.map((app) => ({ ...app, icon_path: null }));
const CREATED = base({ id: 'new-id', name: 'Work', emoji: '💼', icon: 'briefcase', created_at: 1700, updated_at: 1700 });
const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

const text = async (page, selector) => (await page.locator(selector).first().textContent()).trim();
const card = (id) => `[data-space="${id}"]`;

describe('spaces page', () => {
  let server;
  before(async () => (server = await startPagesServer()));
  after(() => server.close());

  it('shows, marks, edits, creates and deletes Spaces with the exact commands', async () => {
    const session = await openSinglePage(server, 'powermode', {
      commands: {
        get_power_modes: { value: SPACES },
        get_active_power_mode: { value: null },
        get_apps: { value: APPS },
        set_default_power_mode: { value: null },
        clear_default_power_mode: { value: null },
        toggle_power_mode_enabled: { value: false },
        create_power_mode: { value: CREATED },
        update_power_mode: { value: CREATED },
        delete_power_mode: { error: '无法删除唯一的默认模式' },
      },
    });
    const { page } = session;
    let seen = 0;
    const sent = async () => {
      const calls = await session.commandCalls();
      const fresh = calls.slice(seen);
      seen = calls.length;
      return fresh;
    };
    try {
      await page.setViewportSize({ width: 960, height: 1400 });
      await page.locator('[data-spaces]').waitFor();
      await page.waitForFunction(() => window.__orvaneFake.listenedEvents().includes('power-mode-changed'));
      assert.deepEqual(await sent(), [
        { command: 'get_power_modes', args: {} },
        { command: 'get_active_power_mode', args: {} },
      ]);
      assert.equal(await text(page, '[data-count]'), '3');
      // Icons from the emoji when the id is unknown or missing.
      assert.deepEqual(await page.$$eval('[data-space] > div:first-child svg', (svgs) => svgs.map((svg) => svg.dataset.spaceIcon)), ['flame', 'code', 'focus']);
      assert.equal(await text(page, `${card('m1')} [data-triggers]`), '1 apps, 0 sites');
      assert.equal(await text(page, `${card('m1')} [data-overrides]`), 'Auto Punctuation Off');
      assert.equal(await text(page, `${card('m2')} [data-overrides]`), 'No settings overridden');
      assert.equal(await text(page, `${card('m2')} [data-triggers]`), 'No triggers configured');
      assert.equal(await text(page, `${card('m3')} [data-overrides]`), 'fr');
      assert.equal(await text(page, `${card('m2')} [data-default]`), 'Default');
      assert.equal(await page.locator(`${card('m3')} [data-disabled]`).count(), 1);

      // The active mark follows the event; an unknown id and null mark nothing.
      await session.emit('power-mode-changed', 'm2');
      await page.locator(`${card('m2')} [data-active-badge]`).waitFor();
      await session.emit('power-mode-changed', 'gone');
      await page.locator('[data-active-badge]').waitFor({ state: 'detached' });
      await session.emit('power-mode-changed', 'm1');
      await page.locator(`${card('m1')} [data-active-badge]`).waitFor();
      await session.emit('power-mode-changed', null);
      await page.locator('[data-active-badge]').waitFor({ state: 'detached' });

      // Default moves, then clears; the switch takes the answered state.
      await page.click(`${card('m1')} [data-default]`);
      await session.waitForToast('Set as default');
      await page.locator(`${card('m1')} [data-default="on"]`).waitFor();
      assert.equal(await page.locator('[data-default="on"]').count(), 1);
      await page.click(`${card('m1')} [data-default]`);
      await session.waitForToast('Default Space cleared');
      await page.waitForFunction(() => document.querySelectorAll('[data-default="on"]').length === 0);
      await page.locator(`${card('m1')} label:has([data-toggle])`).click();
      await page.locator(`${card('m1')} [data-disabled]`).waitFor();
      assert.equal(await page.isChecked('[data-toggle="m1"]'), false);
      assert.deepEqual(await sent(), [
        { command: 'set_default_power_mode', args: { id: 'm1' } },
        { command: 'clear_default_power_mode', args: {} },
        { command: 'toggle_power_mode_enabled', args: { id: 'm1' } },
      ]);

      // A new Space: a blank name is refused before any command.
      await page.click('[data-add]');
      await page.locator('[data-space-editor]').waitFor();
      assert.equal(await text(page, '#space-editor-title'), 'Create Space');
      assert.equal(await page.getAttribute('[data-icon-choice="spark"]', 'aria-pressed'), 'true');
      await page.locator('[data-app="org.mozilla.firefox"]').waitFor();
      assert.deepEqual(await sent(), [{ command: 'get_apps', args: {} }]);
      await page.fill('#space-name', '   ');
      await page.click('[data-save]');
      await session.waitForToast('Please enter a name');
      assert.deepEqual(await sent(), []);

      await page.fill('#space-name', ' Work ');
      await page.click('[data-icon-choice="briefcase"]');
      // The same site twice (trimmed, two ids); a blank one adds nothing.
      await page.fill('#space-site', '  example.com ');
      await page.press('#space-site', 'Enter');
      await page.fill('#space-site', 'example.com  ');
      await page.click('[data-add-site]');
      await page.fill('#space-site', '   ');
      await page.click('[data-add-site]');
      assert.equal(await page.locator('[data-site-chip="example.com"]').count(), 2);
      // Search matches the bundle id too; Firefox brings its note and goes again.
      await page.fill('#space-app-search', 'MOZILLA');
      await page.waitForFunction(() => document.querySelectorAll('[data-app]').length === 1);
      await page.click('[data-app="org.mozilla.firefox"]');
      await page.locator('[data-firefox-hint]').waitFor();
      assert.equal(await text(page, '[data-trigger-count]'), '3');
      await page.click('[data-app="org.mozilla.firefox"]');
      await page.locator('[data-firefox-hint]').waitFor({ state: 'detached' });
      await page.fill('#space-app-search', 'zzz');
      await page.locator('[data-no-apps]').waitFor();
      await page.fill('#space-app-search', '');
      await page.click('[data-app="com.example.Code"]');
      assert.equal(
        await page.getAttribute('[data-app-chip="com.example.Code"] img', 'src'),
        `asset://localhost/${encodeURIComponent('/usr/share/icons/editor.png')}`,
      );
      await page.fill('#space-vocab-terms', 'WebSocket, React,');
      assert.equal(await text(page, '[data-vocabulary-count]'), '2');
      // A custom prompt switched off again is not saved.
      await page.locator('label:has([data-switch="custom-prompt"])').click();
      await page.fill('#space-llm-prompt', 'Be brief');
      await page.locator('label:has([data-switch="custom-prompt"])').click();
      await page.locator('#space-llm-prompt').waitFor({ state: 'detached' });
      await page.click('[data-save]');
      await session.waitForToast('Space updated');
      await page.locator('[data-space-editor]').waitFor({ state: 'detached' });
      const [create, update] = await sent();
      assert.deepEqual(create, { command: 'create_power_mode', args: { name: 'Work', emoji: '💼', icon: 'briefcase' } });
      const record = update.args.config;
      assert.equal(update.command, 'update_power_mode');
      assert.match(record.app_configs[0].id, UUID);
      assert.equal(record.url_configs.length, 2);
      for (const site of record.url_configs) assert.match(site.id, UUID);
      assert.notEqual(record.url_configs[0].id, record.url_configs[1].id);
      assert.deepEqual(record, {
        id: 'new-id',
        name: 'Work',
        emoji: '💼',
        icon: 'briefcase',
        app_configs: [{ id: record.app_configs[0].id, bundle_identifier: 'com.example.Code', app_name: 'Editor' }],
        url_configs: record.url_configs.map((site) => ({ id: site.id, url: 'example.com' })),
        settings: { vocabulary: { terms: ['WebSocket', 'React'] } },
        is_enabled: true,
        is_default: false,
        created_at: 1700,
        updated_at: 0,
      });
      await page.locator(card('new-id')).waitFor();
      assert.equal(await text(page, '[data-count]'), '4');

      // Editing carries the fields without controls over unchanged; Escape
      // and a backdrop click close without a command.
      await page.click(`${card('m3')} [data-edit]`);
      assert.equal(await text(page, '#space-editor-title'), 'Edit Space');
      assert.equal(await page.getAttribute('[data-icon-choice="focus"]', 'aria-pressed'), 'true');
      assert.equal(await page.inputValue('#space-name'), 'Notes');
      assert.equal(await text(page, '[data-vocabulary-count]'), '1');
      await page.keyboard.press('Escape');
      await page.locator('[data-space-editor]').waitFor({ state: 'detached' });
      await page.click(`${card('m3')} [data-edit]`);
      await page.click('[data-backdrop]', { position: { x: 5, y: 5 } });
      await page.locator('[data-space-editor]').waitFor({ state: 'detached' });
      await page.click(`${card('m3')} [data-edit]`);
      await session.setCommand('update_power_mode', { value: SPACES[2] });
      await page.click('[data-save]');
      await page.locator('[data-space-editor]').waitFor({ state: 'detached' });
      assert.deepEqual(await sent(), [
        {
          command: 'update_power_mode',
          args: {
            config: {
              ...SPACES[2],
              icon: 'focus',
              settings: {
                asr_language: 'fr',
                auto_punctuation: null,
                preferred_ai_model: 'gpt-x',
                vocabulary: { names: [], terms: [], corrections: { 'jon do': 'John Doe' } },
              },
            },
          },
        },
      ]);

      // Delete: cancel sends nothing; a refusal keeps the card; then it goes.
      await page.click(`${card('m2')} [data-delete]`);
      assert.equal(await text(page, '#alert-dialog-title'), 'Delete "Code"?');
      await page.click('[role="alertdialog"] button:has-text("Cancel")');
      await page.click(`${card('m2')} [data-delete]`);
      await page.click('[role="alertdialog"] button:has-text("Delete")');
      await session.waitForToast('Delete failed: 无法删除唯一的默认模式');
      assert.equal(await page.locator(card('m2')).count(), 1);
      await session.setCommand('delete_power_mode', { value: true });
      await page.click(`${card('m2')} [data-delete]`);
      await page.click('[role="alertdialog"] button:has-text("Delete")');
      await page.locator(card('m2')).waitFor({ state: 'detached' });
      assert.deepEqual(await sent(), [
        { command: 'delete_power_mode', args: { id: 'm2' } },
        { command: 'delete_power_mode', args: { id: 'm2' } },
      ]);

      // Leaving the page drops the event subscription.
      await page.evaluate(() => window.__page.$destroy());
      await page.waitForFunction(() => !window.__orvaneFake.listenedEvents().includes('power-mode-changed'));
      // The test browser serves no asset: addresses; the program does.
      await session.assertClean(assert, [/Failed to delete power mode:/, /ERR_UNKNOWN_URL_SCHEME/]);
    } finally {
      await session.close();
    }
  });

  // Each opening shows exactly the stored Space or the defaults: nothing of
  // the previous opening, an edit that was cancelled or a search that was
  // left behind survives into the next one.
  it('opens every Space as stored, after a cancel and after a search too', async () => {
    const FULL = base({
      id: 'full',
      name: 'Everything',
      emoji: '📧',
      icon: 'mail',
      app_configs: [{ id: 'a9', bundle_identifier: 'org.mozilla.firefox', app_name: 'Firefox' }],
      url_configs: [{ id: 'u9', url: 'mail.example.com' }],
      settings: {
        asr_language: 'ja',
        audio_encoding: 'opus',
        recording_mode: 'hold',
        auto_punctuation: false,
        prompt_preset: 'email',
        llm_system_prompt: 'Be brief',
        asr_hotwords: 'Kubernetes',
        asr_prompt: 'A mail to a colleague',
        vocabulary: { names: ['Ann', 'Bo'], terms: ['React'] },
      },
    });
    const session = await openSinglePage(server, 'powermode', {
      commands: { get_power_modes: { value: [FULL, SPACES[1]] }, get_active_power_mode: { value: null }, get_apps: { value: APPS_WITHOUT_ICONS } },
    });
    const { page } = session;
    const checkedApps = () => page.$$eval('[data-app]', (rows) => rows.filter((row) => row.querySelector('svg')).map((row) => row.dataset.app));
    const fields = () =>
      page.evaluate(() => {
        const value = (id) => document.getElementById(id)?.value ?? null;
        return {
          name: value('space-name'),
          language: value('space-asr-language'),
          encoding: value('space-audio-encoding'),
          mode: value('space-recording-mode'),
          punctuation: value('space-punctuation'),
          preset: value('space-preset'),
          prompt: value('space-llm-prompt'),
          hotwords: value('space-hotwords'),
          asrPrompt: value('space-asr-prompt'),
          names: value('space-vocab-names'),
          terms: value('space-vocab-terms'),
          search: value('space-app-search'),
          apps: [...document.querySelectorAll('[data-app-chip]')].map((chip) => chip.dataset.appChip),
          sites: [...document.querySelectorAll('[data-site-chip]')].map((chip) => chip.dataset.siteChip),
          firefoxHint: document.querySelector('[data-firefox-hint]') !== null,
          noApps: document.querySelector('[data-no-apps]') !== null,
        };
      });
    const stored = {
      name: 'Everything',
      language: 'ja',
      encoding: 'opus',
      mode: 'hold',
      punctuation: 'false',
      preset: 'email',
      prompt: 'Be brief',
      hotwords: 'Kubernetes',
      asrPrompt: 'A mail to a colleague',
      names: 'Ann, Bo',
      terms: 'React',
      search: '',
      apps: ['org.mozilla.firefox'],
      sites: ['mail.example.com'],
      firefoxHint: true,
      noApps: false,
    };
    const defaults = {
      name: '',
      language: '',
      encoding: '',
      mode: '',
      punctuation: '',
      preset: '',
      prompt: null,
      hotwords: '',
      asrPrompt: '',
      names: '',
      terms: '',
      search: '',
      apps: [],
      sites: [],
      firefoxHint: false,
      noApps: false,
    };
    const open = async (selector) => {
      await page.click(selector);
      await page.locator('[data-app="com.example.Code"]').waitFor();
    };
    const cancel = async () => {
      await page.click('[data-cancel]');
      await page.locator('[data-space-editor]').waitFor({ state: 'detached' });
    };
    try {
      await page.locator('[data-spaces]').waitFor();
      // First opening of a stored Space with every override and trigger kind.
      await open(`${card('full')} [data-edit]`);
      assert.deepEqual(await fields(), stored);
      assert.deepEqual(await checkedApps(), ['org.mozilla.firefox']);
      assert.equal(await page.getAttribute('[data-icon-choice="mail"]', 'aria-pressed'), 'true');
      assert.equal(await page.isChecked('[data-switch="custom-prompt"]'), true);

      // Edits that are cancelled leave nothing behind for the next opening.
      await page.selectOption('#space-punctuation', 'true');
      await page.click('[data-app="com.example.Code"]');
      await page.fill('#space-app-search', 'zzz');
      await page.locator('[data-no-apps]').waitFor();
      await cancel();
      await open('[data-add]');
      assert.deepEqual(await fields(), defaults);
      assert.deepEqual(await checkedApps(), []);
      assert.equal(await page.isChecked('[data-switch="custom-prompt"]'), false);
      await page.fill('#space-app-search', 'zzz');
      await cancel();
      await open(`${card('m2')} [data-edit]`);
      assert.deepEqual(await fields(), { ...defaults, name: 'Code' });
      assert.deepEqual(await checkedApps(), []);
      await cancel();
      await open(`${card('full')} [data-edit]`);
      assert.deepEqual(await fields(), stored);
      assert.deepEqual(await checkedApps(), ['org.mozilla.firefox']);

      // A stored trigger's row is checked, so a click removes it (and its note).
      await page.click('[data-app="org.mozilla.firefox"]');
      assert.deepEqual(await checkedApps(), []);
      assert.equal(await page.locator('[data-firefox-hint]').count(), 0);
      await session.assertClean(assert);
    } finally {
      await session.close();
    }
  });

  // The toast comes while the page loads and goes 2 s later by the page's
  // clock, which is held: on a busy machine the load alone can take longer.
  it('shows a failed load as a toast over the empty state', async () => {
    const session = await openSinglePage(server, 'powermode', {
      beforeLoad: holdClock,
      commands: { get_power_modes: { error: 'broken file' } },
    });
    try {
      await session.waitForToast('Failed to load Spaces');
      await session.page.locator('[data-empty]', { hasText: 'No Spaces yet' }).waitFor();
      assert.equal(await text(session.page, '[data-count]'), '0');
      await session.assertClean(assert, [/Failed to load power modes:/]);
    } finally {
      await session.close();
    }
  });

  it('draws the page and the editor in both schemes and three languages without policy violations', async () => {
    await screenshotMatrix(server, assert, 'powermode', {
      name: 'spaces',
      commands: { get_power_modes: { value: SPACES }, get_active_power_mode: { value: SPACES[0] }, get_apps: { value: APPS_WITHOUT_ICONS } },
      prepare: (session) => session.page.locator('[data-active-badge]').waitFor(),
    });
    await screenshotMatrix(server, assert, 'powermode', {
      name: 'space-editor',
      commands: { get_power_modes: { value: SPACES }, get_active_power_mode: { value: null }, get_apps: { value: APPS_WITHOUT_ICONS } },
      prepare: async (session) => {
        await session.page.locator('[data-spaces]').waitFor();
        await session.page.click(`${card('m1')} [data-edit]`);
        await session.page.click('[data-app="org.mozilla.firefox"]');
        await session.page.$eval('[role="dialog"]', (panel) => panel.scrollTo(0, 0));
      },
    });
  });
});
