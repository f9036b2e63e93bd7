// The history page with the fake bridge: the 50 newest of a larger store,
// delete and its reload, copy with its fall-backs, clear-all, a failed first
// load and the subscription made only after it.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { holdClock, openSinglePage, screenshotMatrix, startPagesServer } from './singlePage.js';

// The held clock reads 2026-01-01T00:00:01Z.
const NOW = Date.parse('2026-01-01T00:00:01Z') / 1000;

// Newest first, as the store answers; entry n is n minutes old.
const stored = (count) =>
  Array.from({ length: count }, (_, n) => ({
    id: `id-${n}`,
    transcript: `spoken ${n}`,
    response_text: `Written ${n}`,
    app_name: 'Editor',
    timestamp: NOW - 60 * n - 1,
    duration_seconds: 2,
  }));

const listed = (page) => page.$$eval('[data-entry]', (cards) => cards.map((card) => card.dataset.entry));
const count = async (page) => (await page.locator('[data-count]').textContent()).trim();

async function clickButton(page, id, name) {
  const card = page.locator(`[data-entry="${id}"]`);
  await card.hover();
  await card.locator(`[data-${name}]`).click();
}

describe('history page', () => {
  let server;
  before(async () => (server = await startPagesServer()));
  after(() => server.close());

  it('lists 50 of 60, deletes, reloads on the event, copies and clears', async () => {
    const all = stored(60);
    all[1] = { ...all[1], response_text: '  \n ', transcript: '\n  only the transcript  ' };
    all[2] = { ...all[2], response_text: '   ', transcript: ' ' };
    all[3] = { ...all[3], transcript: '', timestamp: NOW - 3 * 3600 };
    const session = await openSinglePage(server, 'history', {
      beforeLoad: holdClock,
      commands: {
        get_history: { value: all.slice(0, 50) },
        delete_history_entry: { value: true },
        clear_history: { value: null },
      },
    });
    const { page } = session;
    try {
      await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: server.url });
      await page.locator('[data-entries]').waitFor();
      assert.equal((await listed(page)).length, 50);
      assert.equal(await count(page), '50');
      // Subscribed only after the first answer.
      const start = await session.calls();
      assert.deepEqual(start.map((call) => call.command), ['get_history', 'plugin:event|listen']);
      assert.deepEqual(start[0].args, { limit: 50 });
      assert.equal(start[1].args.event, 'history-updated');

      // Ages, and no transcript line where there is none.
      const ages = await page.$$eval('[data-age]', (spans) => spans.slice(0, 5).map((span) => span.textContent));
      assert.deepEqual(ages, ['Just now', '1m ago', '2m ago', '3h ago', '4m ago']);
      assert.equal(await page.locator('[data-entry="id-3"] [data-transcript]').count(), 0);
      assert.equal(await page.locator('[data-entry="id-0"] [data-transcript]').textContent(), 'spoken 0');

      // Delete: gone at once; the store's event brings in the next older one.
      await clickButton(page, 'id-0', 'delete');
      await page.locator('[data-entry="id-0"]').waitFor({ state: 'detached' });
      assert.equal(await count(page), '49');
      await session.setCommand('get_history', { value: all.slice(1, 51) });
      await session.emit('history-updated', null);
      await page.locator('[data-entry="id-50"]').waitFor();
      assert.equal(await count(page), '50');
      assert.deepEqual((await session.commandCalls()).slice(1), [
        { command: 'delete_history_entry', args: { id: 'id-0' } },
        { command: 'get_history', args: { limit: 50 } },
      ]);

      // Copy: the trimmed final text, the trimmed transcript when that is
      // blank, nothing when both are.
      await clickButton(page, 'id-4', 'copy');
      await session.waitForToast('Copied to clipboard');
      assert.equal(await page.evaluate(() => navigator.clipboard.readText()), 'Written 4');
      await clickButton(page, 'id-1', 'copy');
      await page.waitForFunction(async () => (await navigator.clipboard.readText()) === 'only the transcript');
      await page.evaluate(() => navigator.clipboard.writeText('untouched'));
      await clickButton(page, 'id-2', 'copy');
      await session.waitForToast('Nothing to copy');
      assert.equal(await page.evaluate(() => navigator.clipboard.readText()), 'untouched');
      assert.deepEqual((await session.toasts()).map((toast) => toast.type), ['success', 'success', 'error']);

      // Clear-all: no confirmation, the empty state, no clear button.
      await page.click('[data-clear-all]');
      await page.locator('[data-empty]', { hasText: 'No history yet' }).waitFor();
      assert.equal(await page.locator('[data-clear-all]').count(), 0);
      assert.equal(await count(page), '0');
      assert.deepEqual((await session.commandCalls()).at(-1), { command: 'clear_history', args: {} });

      // Leaving the page drops the subscription.
      await page.evaluate(() => window.__page.$destroy());
      assert.deepEqual((await session.calls()).at(-1).args, { event: 'history-updated', eventId: 1 });
      await session.assertClean(assert);
    } finally {
      await session.close();
    }
  });

  it('shows a failed first load as empty, and keeps the list when delete or clear fail', async () => {
    const session = await openSinglePage(server, 'history', {
      beforeLoad: holdClock,
      commands: {
        get_history: { error: 'disk unreadable' },
        delete_history_entry: { error: 'locked' },
        clear_history: { error: 'locked' },
      },
    });
    const { page } = session;
    try {
      await page.locator('[data-empty]', { hasText: 'No history yet' }).waitFor();
      assert.deepEqual(await session.toasts(), []);
      // Subscribed after the failed load, so the next event fills the list.
      await page.waitForFunction(() => window.__orvaneFake.listenedEvents().includes('history-updated'));
      await session.setCommand('get_history', { value: stored(2) });
      await session.emit('history-updated', null);
      await page.locator('[data-entries]').waitFor();
      await clickButton(page, 'id-1', 'delete');
      await page.click('[data-clear-all]');
      await page.waitForFunction(() => window.__orvaneFake.calls.some((call) => call.command === 'clear_history'));
      assert.deepEqual(await listed(page), ['id-0', 'id-1']);
      assert.deepEqual(await session.toasts(), []);
      const errors = session.problems.consoleErrors.join('\n');
      for (const line of ['Failed to load history', 'Failed to delete entry', 'Failed to clear history']) {
        assert.match(errors, new RegExp(`\\[History\\] ${line}`));
      }
      await session.assertClean(assert, [/\[History\] Failed to (load history|delete entry|clear history)/]);
    } finally {
      await session.close();
    }
  });

  it('draws in both schemes and three languages without policy violations', async () => {
    const entries = stored(3);
    entries[2] = { ...entries[2], timestamp: NOW - 9 * 86400, response_text: 'A longer text\nover two lines.' };
    await screenshotMatrix(server, assert, 'history', {
      beforeLoad: holdClock,
      commands: { get_history: { value: entries } },
      prepare: async (session) => {
        await session.page.locator('[data-entries]').waitFor();
        await session.page.locator('[data-entry="id-0"]').hover();
      },
    });
  });
});
