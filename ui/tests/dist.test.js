// Checks the build output in dist/ (run `npm run build` first) and the sources
// against what the backend serves and its page policy admits: one hashed
// inline script, one style element carrying the nonce placeholder, no inline
// styles anywhere else.
import { describe, expect, it } from 'vitest';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';

const ui = resolve(__dirname, '..');
const dist = join(ui, 'dist');
const read = (...parts) => readFileSync(join(...parts), 'utf8');
const inlineScript = (html) => html.match(/<script>([\s\S]*?)<\/script>/)?.[1];

function filesUnder(folder) {
  return readdirSync(folder, { withFileTypes: true, recursive: true })
    .filter((entry) => entry.isFile())
    .map((entry) => join(entry.parentPath ?? entry.path, entry.name));
}

describe('build output', () => {
  it('exists', () => {
    expect(existsSync(join(dist, 'index.html')), 'run `npm run build` first').toBe(true);
  });

  const html = existsSync(join(dist, 'index.html')) ? read(dist, 'index.html') : '';
  const assets = existsSync(join(dist, 'assets')) ? readdirSync(join(dist, 'assets')).sort() : [];
  const named = (pattern) => assets.filter((name) => pattern.test(name));

  it('holds the page, the icon and three tagged assets', () => {
    expect(readdirSync(dist).sort()).toEqual(['assets', 'favicon.ico', 'index.html']);
    expect(assets).toHaveLength(3);
    expect(named(/^index-[\w-]{8}\.js$/)).toHaveLength(1);
    expect(named(/^window-[\w-]{8}\.js$/)).toHaveLength(1);
    expect(named(/^index-[\w-]{8}\.css$/)).toHaveLength(1);
  });

  it('keeps the pre-paint script byte for byte as the one inline script', () => {
    const scripts = [...html.matchAll(/<script\b([^>]*)>([\s\S]*?)<\/script>/g)];
    const inline = scripts.filter(([, , body]) => body.length > 0);
    expect(inline).toHaveLength(1);
    expect(inline[0][1]).toBe('');
    expect(inline[0][2]).toBe(inlineScript(read(ui, 'index.html')));
    const [entry] = named(/^index-.*\.js$/);
    expect(scripts.map(([, attributes]) => attributes.trim())).toEqual([
      '',
      `type="module" crossorigin src="/assets/${entry}"`,
    ]);
  });

  it('carries one style element with the nonce placeholder and no style attribute', () => {
    const styles = [...html.matchAll(/<style\b([^>]*)>([\s\S]*?)<\/style>/g)];
    expect(styles.map(([, attributes]) => attributes)).toEqual([' nonce="__ORVANE_STYLE_NONCE__"']);
    expect(styles[0][2]).toMatch(/html\s*\{\s*background-color:\s*#fff;?\s*\}/);
    expect(styles[0][2]).toMatch(/html\.dark\s*\{\s*background-color:\s*#0a0a0a;?\s*\}/);
    expect(html).not.toMatch(/\sstyle\s*=/i);
  });

  it('links the stylesheet and names the page', () => {
    const [css] = named(/\.css$/);
    expect(html).toContain(`<link rel="stylesheet" crossorigin href="/assets/${css}">`);
    expect(html).toMatch(/<html lang="zh">/);
    expect(html).toMatch(/<title>Orvane<\/title>/);
    expect(html.match(/<body>([\s\S]*)<\/body>/)[1].trim()).toBe('<div id="app"></div>');
  });

  it('loads the window module lazily', () => {
    const [entry] = named(/^index-.*\.js$/);
    const [windowChunk] = named(/^window-.*\.js$/);
    expect(read(dist, 'assets', entry)).toContain(`import("./${windowChunk}")`);
    expect(read(dist, 'assets', windowChunk)).toContain('plugin:window|start_dragging');
  });

  it('ships a favicon with 32-bit images of 16 and 32 pixels', () => {
    const icon = readFileSync(join(dist, 'favicon.ico'));
    expect([icon.readUInt16LE(0), icon.readUInt16LE(2), icon.readUInt16LE(4)]).toEqual([0, 1, 2]);
    const entries = [0, 1].map((i) => {
      const at = 6 + 16 * i;
      const offset = icon.readUInt32LE(at + 12);
      expect(offset + icon.readUInt32LE(at + 8)).toBeLessThanOrEqual(icon.length);
      expect(icon.readInt32LE(offset + 4)).toBe(icon[at]); // the bitmap's own width
      return [icon[at], icon[at + 1], icon.readUInt16LE(at + 6)];
    });
    expect(entries).toEqual([
      [16, 16, 32],
      [32, 32, 32],
    ]);
  });
});

describe('style rule', () => {
  const sources = filesUnder(join(ui, 'src')).filter((file) => /\.(svelte|js)$/.test(file));
  const scripts = existsSync(join(dist, 'assets'))
    ? filesUnder(join(dist, 'assets')).filter((file) => file.endsWith('.js'))
    : [];

  it.each([
    ['a style attribute', /\sstyle\s*=\s*["'{]/],
    ['a style element', /<style[\s>]/],
    ['a transition or animation directive', /\s(transition|in|out|animate):\w/],
    ['raw HTML', /\{@html\b/],
    ['a style attribute set as text', /setAttribute\(\s*["']style["']/],
  ])('no source uses %s', (_what, pattern) => {
    for (const file of sources) expect(read(file), file).not.toMatch(pattern);
  });

  it.each([
    ['a created style element', /createElement\(\s*["']style["']\)/],
    ['a style attribute set as text', /setAttribute\(\s*["']style["']/],
    ['an inline style in markup', /style=\\?["']/],
  ])('no built script uses %s', (_what, pattern) => {
    expect(scripts.length).toBeGreaterThan(0);
    for (const file of scripts) expect(read(file), file).not.toMatch(pattern);
  });
});
