// The vocabulary page with the fake bridge: the counts and chips, search and
// category filter, the dialog's add and edit with their exact arguments and
// refusals, delete and clear behind the confirmation, and sync.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { LANGUAGES, holdClock, openSinglePage, screenshotMatrix, startPagesServer } from './singlePage.js';
import { measureOptions } from './optionFit.js';

const ENTRIES = [
  { id: 'v1', term: 'AI', display_as: 'Artificial Intelligence', category: 'abbreviation', note: 'the short form', enabled: true },
  { id: 'v2', term: 'Kubernetes', display_as: null, category: 'term', note: null, enabled: true },
  { id: 'v3', term: 'Jon Do', display_as: 'John Doe', category: 'correction', note: null, enabled: true },
  { id: 'v4', term: 'Hidden', display_as: null, category: 'name', note: null, enabled: false },
];

const listed = (page) => page.$$eval('[data-entry]', (cards) => cards.map((card) => card.dataset.entry));
const text = async (page, selector) => (await page.locator(selector).first().textContent()).trim();

describe('vocabulary page', () => {
  let server;
  before(async () => (server = await startPagesServer()));
  after(() => server.close());

  it('filters, adds, edits, deletes, clears and syncs with the exact commands', async () => {
    const session = await openSinglePage(server, 'vocabulary', {
      beforeLoad: holdClock,
      commands: {
        get_vocabulary: { value: ENTRIES },
        add_vocabulary: { value: { id: 'new' } },
        update_vocabulary: { value: null },
        delete_vocabulary: { value: true },
        clear_vocabulary: { value: null },
        sync_vocabulary: { value: { count: 0, success: false } },
      },
    });
    const { page } = session;
    let seen = 0;
    // The program's commands sent since the last look.
    const sent = async () => {
      const calls = await session.commandCalls();
      const fresh = calls.slice(seen);
      seen = calls.length;
      return fresh;
    };
    try {
      // Tall enough that the held toasts at the bottom cover no button.
      await page.setViewportSize({ width: 960, height: 1200 });
      await page.locator('[data-entries]').waitFor();
      assert.deepEqual(await sent(), [{ command: 'get_vocabulary', args: {} }]);
      // The disabled entry counts on the first chip only and is never listed.
      assert.deepEqual(await listed(page), ['v1', 'v2', 'v3']);
      assert.equal(await text(page, '[data-count]'), '3');
      assert.equal(await text(page, '[data-chip="all"]'), 'All categories (4)');
      assert.equal(await text(page, '[data-entry="v1"] [data-display]'), '→ Artificial Intelligence');
      assert.equal(await text(page, '[data-entry="v1"] [data-badge]'), 'Abbreviations');
      assert.equal(await page.locator('[data-entry="v2"] [data-display], [data-entry="v2"] [data-note]').count(), 0);

      // Search checks term and display text, case-insensitively; chips filter.
      await page.fill('[data-search]', 'JOHN');
      await page.waitForFunction(() => document.querySelectorAll('[data-entry]').length === 1);
      assert.deepEqual(await listed(page), ['v3']);
      assert.equal(await text(page, '[data-count]'), '1');
      await page.fill('[data-search]', 'short form');
      await page.locator('[data-empty]', { hasText: 'No vocabulary yet' }).waitFor();
      await page.fill('[data-search]', '');
      await page.click('[data-chip="term"]');
      await page.waitForFunction(() => document.querySelectorAll('[data-entry]').length === 1);
      assert.deepEqual(await listed(page), ['v2']);
      await page.click('[data-chip="all"]');
      await page.locator('[data-entry="v1"]').waitFor();

      // A blank term: refused in the page, dialog stays.
      await page.click('[data-add]');
      assert.equal(await text(page, '#vocab-dialog-title'), 'Add Vocabulary');
      assert.equal(await page.locator('#vocab-display').count(), 0);
      await page.fill('#vocab-term', '   ');
      await page.click('[data-save]');
      await session.waitForToast('Please enter a term');
      assert.deepEqual(await sent(), []);
      // The display field of a correction keeps its text when the category
      // changes and hides it; the term goes as typed.
      await page.selectOption('#vocab-category', 'correction');
      assert.equal(await page.getAttribute('#vocab-term', 'placeholder'), 'e.g. Jon Do');
      await page.fill('#vocab-display', 'Kafka');
      await page.selectOption('#vocab-category', 'name');
      await page.locator('#vocab-display').waitFor({ state: 'detached' });
      await page.fill('#vocab-term', ' Kafka ');
      // A refusal shows the backend's text and keeps the dialog and its fields.
      await session.setCommand('add_vocabulary', { error: '该词条已存在' });
      await page.click('[data-save]');
      await session.waitForToast('该词条已存在');
      assert.equal(await page.inputValue('#vocab-term'), ' Kafka ');
      await session.setCommand('add_vocabulary', { value: { id: 'new' } });
      await page.click('[data-save]');
      await session.waitForToast('Added');
      await page.locator('[data-dialog]').waitFor({ state: 'detached' });
      const addArgs = { term: ' Kafka ', category: 'name', displayAs: 'Kafka', note: null };
      assert.deepEqual(await sent(), [
        { command: 'add_vocabulary', args: addArgs },
        { command: 'add_vocabulary', args: addArgs },
        { command: 'get_vocabulary', args: {} },
      ]);

      // Escape and a click on the overlay close without saving.
      await page.click('[data-add]');
      await page.fill('#vocab-term', 'draft');
      await page.press('#vocab-term', 'Escape');
      await page.locator('[data-dialog]').waitFor({ state: 'detached' });
      await page.click('[data-add]');
      await page.click('[data-overlay]', { position: { x: 5, y: 5 } });
      await page.locator('[data-dialog]').waitFor({ state: 'detached' });

      // Edit: the fields come from the entry; the save always sends enabled.
      await page.click('[data-entry="v1"] [data-edit]');
      assert.equal(await text(page, '#vocab-dialog-title'), 'Edit Vocabulary');
      assert.deepEqual(
        [await page.inputValue('#vocab-term'), await page.inputValue('#vocab-display'), await page.inputValue('#vocab-note')],
        ['AI', 'Artificial Intelligence', 'the short form'],
      );
      await page.fill('#vocab-note', '');
      await page.click('[data-save]');
      await session.waitForToast('Updated');
      assert.deepEqual(await sent(), [
        {
          command: 'update_vocabulary',
          args: { id: 'v1', term: 'AI', category: 'abbreviation', displayAs: 'Artificial Intelligence', note: null, enabled: true },
        },
        { command: 'get_vocabulary', args: {} },
      ]);

      // Delete asks first, naming the term; cancel sends nothing.
      await page.click('[data-entry="v3"] [data-delete]');
      assert.equal(await text(page, '#alert-dialog-description'), 'Delete "Jon Do"? This action cannot be undone.');
      await page.click('[role="alertdialog"] button:has-text("Cancel")');
      await page.locator('[role="alertdialog"]').waitFor({ state: 'detached' });
      assert.deepEqual(await sent(), []);
      await page.click('[data-entry="v3"] [data-delete]');
      await page.click('[role="alertdialog"] button:has-text("Delete")');
      await session.waitForToast('Deleted');
      assert.deepEqual(await sent(), [
        { command: 'delete_vocabulary', args: { id: 'v3' } },
        { command: 'get_vocabulary', args: {} },
      ]);

      // A sync that answers success false shows nothing and reads nothing.
      const toastsBefore = (await session.toasts()).length;
      await page.click('[data-sync]');
      await page.locator('[data-sync]:not([disabled])').waitFor();
      assert.deepEqual(await sent(), [{ command: 'sync_vocabulary', args: {} }]);
      assert.equal((await session.toasts()).length, toastsBefore);
      await session.setCommand('sync_vocabulary', { value: { count: 3, success: true } });
      await page.click('[data-sync]');
      await session.waitForToast('Synced successfully: 3 entries');
      await session.setCommand('sync_vocabulary', { error: '请先登录' });
      await page.click('[data-sync]');
      await session.waitForToast('请先登录');
      assert.deepEqual(await sent(), [
        { command: 'sync_vocabulary', args: {} },
        { command: 'get_vocabulary', args: {} },
        { command: 'sync_vocabulary', args: {} },
      ]);

      // Clear: confirmed, then the empty list disables the button.
      await session.setCommand('get_vocabulary', { value: [] });
      await page.click('[data-clear]');
      assert.equal(await text(page, '#alert-dialog-title'), 'Clear all entries');
      await page.click('[role="alertdialog"] button:has-text("Clear")');
      await session.waitForToast('Cleared');
      await page.locator('[data-empty]').waitFor();
      assert.equal(await page.isDisabled('[data-clear]'), true);
      assert.equal(await text(page, '[data-chip="all"]'), 'All categories (0)');
      assert.deepEqual(await sent(), [
        { command: 'clear_vocabulary', args: {} },
        { command: 'get_vocabulary', args: {} },
      ]);
      await session.assertClean(assert);
    } finally {
      await session.close();
    }
  });

  it('draws only the cards in view of 10,000 entries, wherever the list is scrolled or filtered', async () => {
    const categories = ['name', 'term', 'abbreviation', 'correction', 'phrase'];
    const many = Array.from({ length: 10000 }, (_, i) => ({
      id: `e${i}`,
      term: `term-${String(i).padStart(5, '0')}`,
      display_as: i % 3 === 0 ? `shown ${i}` : null,
      category: categories[i % 5],
      note: i % 7 === 0 ? `note ${i} `.repeat(1 + (i % 4) * 12) : null,
      enabled: true,
    }));
    const session = await openSinglePage(server, 'vocabulary', { commands: { get_vocabulary: { value: many } } });
    const { page } = session;
    // The drawn cards in document order, whether they fill the view of the
    // scrolling holder, and where it is scrolled.
    const drawnState = () =>
      page.evaluate(() => {
        const holder = document.querySelector('#app > div');
        const box = holder.getBoundingClientRect();
        const cards = [...document.querySelectorAll('[data-entry]')];
        const first = cards[0].getBoundingClientRect();
        const last = cards[cards.length - 1].getBoundingClientRect();
        return {
          ids: cards.map((card) => Number(card.dataset.entry.slice(1))),
          covered: first.top <= Math.max(box.top, document.querySelector('[data-entries]').getBoundingClientRect().top) && last.bottom >= box.bottom - 1,
          atEnd: holder.scrollTop + holder.clientHeight >= holder.scrollHeight - 1,
        };
      });
    const scrollTo = (fraction) =>
      page.evaluate(
        (f) =>
          new Promise((done) => {
            const holder = document.querySelector('#app > div');
            holder.scrollTop = f * (holder.scrollHeight - holder.clientHeight);
            // Two frames: the scroll's own, and the one the list draws in.
            requestAnimationFrame(() => requestAnimationFrame(done));
          }),
        fraction,
      );
    const consecutive = (ids) => ids.every((id, i) => i === 0 || id === ids[i - 1] + 1);
    try {
      await page.locator('[data-entry="e0"]').waitFor();
      assert.equal(await text(page, '[data-count]'), '10000');
      let state = await drawnState();
      assert.ok(state.ids.length < 80, `${state.ids.length} cards drawn`);
      assert.equal(state.ids[0], 0);
      assert.ok(state.covered);

      // Anywhere in the list, a run of neighbours covers the view; at the end
      // the last entry is drawn, so the padding held the whole list.
      for (const fraction of [0.25, 0.5, 0.9, 1]) {
        await scrollTo(fraction);
        state = await drawnState();
        // Cards drawn for the first time correct the guessed heights, which
        // moves the end: scrolling on reaches it, as it does for a user.
        for (let more = 0; fraction === 1 && !state.atEnd && more < 5; more += 1) {
          await scrollTo(1);
          state = await drawnState();
        }
        assert.ok(state.ids.length < 80, `at ${fraction}: ${state.ids.length} cards drawn`);
        assert.ok(consecutive(state.ids), `at ${fraction}: ${state.ids}`);
        assert.ok(state.covered, `at ${fraction}: the view is not covered`);
      }
      assert.ok(state.atEnd);
      assert.equal(state.ids.at(-1), 9999);
      // A card far down opens its own entry.
      await page.click('[data-entry="e9999"] [data-edit]');
      assert.equal(await page.inputValue('#vocab-term'), 'term-09999');
      await page.press('#vocab-term', 'Escape');

      // Filters narrow and widen the same list; the search matches anywhere.
      await page.fill('[data-search]', 'term-0999');
      await page.waitForFunction(() => document.querySelector('[data-count]').textContent.trim() === '10');
      assert.deepEqual((await drawnState()).ids, [9990, 9991, 9992, 9993, 9994, 9995, 9996, 9997, 9998, 9999]);
      await page.click('[data-chip="abbreviation"]');
      await page.waitForFunction(() => document.querySelector('[data-count]').textContent.trim() === '2');
      assert.deepEqual((await drawnState()).ids, [9992, 9997]);
      await page.click('[data-chip="all"]');
      await page.fill('[data-search]', '');
      await page.waitForFunction(() => document.querySelector('[data-count]').textContent.trim() === '10000');
      await scrollTo(0);
      state = await drawnState();
      assert.equal(state.ids[0], 0);
      assert.ok(state.ids.length < 80 && consecutive(state.ids) && state.covered);
      await session.assertClean(assert);
    } finally {
      await session.close();
    }
  });

  // The closed box shows the chosen option's whole text (a name and what it
  // is for), in every language, at the window's width.
  it('shows each category option whole in the add dialog, in the three languages', async () => {
    const session = await openSinglePage(server, 'vocabulary', { commands: { get_vocabulary: { value: ENTRIES } } });
    const { page } = session;
    try {
      await page.setViewportSize({ width: 960, height: 700 });
      for (const lang of LANGUAGES) {
        await session.visit({ lang });
        await page.locator('[data-entries]').waitFor();
        await page.click('[data-add]');
        await page.locator('[data-dialog] #vocab-category').waitFor();
        const options = await page.evaluate(measureOptions, '#vocab-category');
        assert.equal(options.length, 5, lang);
        for (const option of options) assert.ok(option.width <= option.room, `${lang}: ${JSON.stringify(option)}`);
        await page.selectOption('#vocab-category', { index: 0 });
        await session.screenshot(`vocabulary-add-category-${lang}`);
        await page.click('[data-dialog] [data-cancel]');
        await page.locator('[data-dialog]').waitFor({ state: 'detached' });
      }
      await session.assertClean(assert);
    } finally {
      await session.close();
    }
  });

  it('shows the load failure as a toast over the empty list', async () => {
    const session = await openSinglePage(server, 'vocabulary', {
      beforeLoad: holdClock,
      commands: { get_vocabulary: { error: 'disk unreadable' } },
    });
    try {
      await session.waitForToast('Failed to load vocabulary');
      await session.page.locator('[data-empty]').waitFor();
      assert.deepEqual(await session.toasts(), [{ type: 'error', message: 'Failed to load vocabulary' }]);
      await session.assertClean(assert);
    } finally {
      await session.close();
    }
  });

  it('draws in both schemes and three languages without policy violations', async () => {
    await screenshotMatrix(server, assert, 'vocabulary', {
      commands: { get_vocabulary: { value: ENTRIES } },
      prepare: (session) => session.page.locator('[data-entries]').waitFor(),
    });
  });
});
