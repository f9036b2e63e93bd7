// Serves the built page the way the program does: every .html answer carries
// the page policy, with the sha256 of each script under dist/assets and of the
// one inline script, and a fresh style nonce written over the placeholder.
import { createHash, randomBytes } from 'node:crypto';
import { readFileSync, readdirSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { extname, join, normalize, resolve, sep } from 'node:path';

export const NONCE_PLACEHOLDER = '__ORVANE_STYLE_NONCE__';

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.ico': 'image/x-icon',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.woff2': 'font/woff2',
};

const sha256 = (text) => `'sha256-${createHash('sha256').update(text).digest('base64')}'`;

export function scriptHashes(dist) {
  const assets = join(dist, 'assets');
  const hashes = readdirSync(assets)
    .filter((name) => name.endsWith('.js'))
    .sort()
    .map((name) => sha256(readFileSync(join(assets, name))));
  const html = readFileSync(join(dist, 'index.html'), 'utf8');
  const inline = html.match(/<script>([\s\S]*?)<\/script>/);
  if (inline) hashes.push(sha256(inline[1]));
  return hashes;
}

export function pagePolicy(hashes, nonce) {
  return [
    "default-src 'self'",
    `script-src 'self' ${hashes.join(' ')}`,
    `style-src 'self' 'unsafe-inline' 'nonce-${nonce}'`,
    "img-src 'self' data: asset: http://asset.localhost",
    "font-src 'self'",
  ].join('; ');
}

// Answers a promise of {url, close}. `hold(path)` may answer a promise that
// delays one request (to look at the page before the bundle runs).
export function startServer({ dist = resolve(import.meta.dirname, '../../dist'), hold } = {}) {
  const root = resolve(dist);
  const hashes = scriptHashes(root);
  const server = createServer(async (request, response) => {
    const path = decodeURIComponent(new URL(request.url, 'http://localhost').pathname);
    const file = normalize(join(root, path === '/' ? 'index.html' : path));
    if (!(file + sep).startsWith(root + sep) || !statSync(file, { throwIfNoEntry: false })?.isFile()) {
      response.writeHead(404).end();
      return;
    }
    if (hold) await hold(path);
    const type = TYPES[extname(file)] ?? 'application/octet-stream';
    const headers = { 'Content-Type': type, 'Cache-Control': 'no-store' };
    let body = readFileSync(file);
    if (extname(file) === '.html') {
      const nonce = randomBytes(16).toString('base64');
      body = body.toString('utf8').replaceAll(NONCE_PLACEHOLDER, nonce);
      headers['Content-Security-Policy'] = pagePolicy(hashes, nonce);
    }
    response.writeHead(200, headers).end(body);
  });
  return new Promise((done) => {
    server.listen(0, '127.0.0.1', () => {
      done({
        url: `http://127.0.0.1:${server.address().port}/`,
        close: () => new Promise((closed) => server.close(closed)),
      });
    });
  });
}
