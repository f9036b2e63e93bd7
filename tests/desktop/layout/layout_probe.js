// Measures what a user sees of the current page, from the element rectangles
// and the computed styles of the real web view: interactive elements and
// texts that lie outside the window or are cut by an ancestor, texts that
// spill out of their box, elements wider than their column, a page narrower
// than its column, modal layers that do not cover the window, overlapping
// controls and texts, and colour pairs below WCAG 2.1 AA. Answers a list of
// findings, one line each; an empty list is a clean page.
//
// Run as a WebDriver script body: `arguments[0]` may name {only} (a CSS
// selector whose subtree alone is measured, for a page under a modal layer)
// and {toasts}.
const options = arguments[0] || {};

const findings = [];
const report = (kind, element, detail) => findings.push(`${kind}: ${describe(element)}${detail ? ` (${detail})` : ''}`);

// Regions a user expects to scroll: the page column, a dialog's body, the
// application list of the Space editor. Anything else that hides content
// behind a scroll (the sidebar, the panel) hides it from the user.
const SCROLLERS = '.app-content, [role="dialog"], [role="alertdialog"], [data-app-list], [data-scroll-region]';
const INTERACTIVE =
  'button, a[href], input:not([type="hidden"]), select, textarea, [role="button"], [role="switch"], [tabindex]:not([tabindex="-1"])';

function describe(element) {
  if (!element || element.nodeType !== 1) return String(element);
  const data = [...element.attributes]
    .filter((attribute) => attribute.name.startsWith('data-') || attribute.name === 'id' || attribute.name === 'aria-label' || attribute.name === 'role')
    .map((attribute) => (attribute.value ? `${attribute.name}="${attribute.value.slice(0, 40)}"` : attribute.name))
    .join(' ');
  const text = (element.innerText || element.value || '').trim().replace(/\s+/g, ' ').slice(0, 40);
  const classes = typeof element.className === 'string' ? element.className.split(/\s+/).filter(Boolean).slice(0, 3).join('.') : '';
  return `<${element.tagName.toLowerCase()}${classes ? `.${classes}` : ''}${data ? ` ${data}` : ''}>${text ? ` "${text}"` : ''}`;
}

const style = (element) => getComputedStyle(element);
const round = (n) => Math.round(n * 10) / 10;
const rectText = (r) => `${round(r.left)},${round(r.top)} ${round(r.width)}x${round(r.height)}`;

function shown(element) {
  if (!element.isConnected) return false;
  const rects = element.getClientRects();
  if (rects.length === 0) return false;
  for (let node = element; node && node.nodeType === 1; node = node.parentElement) {
    const s = style(node);
    if (s.display === 'none' || s.visibility === 'hidden' || Number(s.opacity) === 0) return false;
  }
  return true;
}

// Visually hidden helpers (a switch's checkbox) are measured through the
// element that draws them.
function tiny(rect) {
  return rect.width <= 1.5 || rect.height <= 1.5;
}

const inScope = (element) => !options.only || element.closest(options.only) !== null;
// Toasts float over the page on purpose and come and go on their own time;
// {toasts: true} measures them too (for a page whose clock is held).
const ignored = (element) => !options.toasts && element.closest('[data-type]') !== null;

function clipsOverflow(s) {
  return s.overflowX !== 'visible' || s.overflowY !== 'visible';
}

// The inner box of an element that clips: its border box less the borders.
function clipBox(element) {
  const r = element.getBoundingClientRect();
  const s = style(element);
  return {
    left: r.left + parseFloat(s.borderLeftWidth),
    top: r.top + parseFloat(s.borderTopWidth),
    right: r.right - parseFloat(s.borderRightWidth),
    bottom: r.bottom - parseFloat(s.borderBottomWidth),
  };
}

const SLACK = 1;
const inside = (r, box) => r.left >= box.left - SLACK && r.top >= box.top - SLACK && r.right <= box.right + SLACK && r.bottom <= box.bottom + SLACK;

// Whether `rect` of `element` can be seen: not cut by an ancestor that clips
// (unless it is a region meant to scroll and the cut is along its scroll
// direction), and inside the window.
function reachability(element, rect) {
  const own = rect;
  const viewport = { left: 0, top: 0, right: innerWidth, bottom: innerHeight };
  for (let node = element.parentElement; node && node !== document.documentElement; node = node.parentElement) {
    const s = style(node);
    if (s.position === 'fixed') break;
    if (!clipsOverflow(s)) continue;
    const box = clipBox(node);
    if (inside(rect, box)) continue;
    const horizontal = rect.left < box.left - SLACK || rect.right > box.right + SLACK;
    const scrollsVertically = (s.overflowY === 'auto' || s.overflowY === 'scroll') && node.scrollHeight > node.clientHeight;
    if (!horizontal && scrollsVertically && node.matches(SCROLLERS)) {
      // Reachable by scrolling this region; what must be seen from here on
      // is the region itself.
      rect = box;
      continue;
    }
    return `cut by ${describe(node)} at ${rectText(node.getBoundingClientRect())}, element at ${rectText(own)}`;
  }
  if (!inside(rect, viewport)) return `outside the ${innerWidth}x${innerHeight} window at ${rectText(own)}`;
  return null;
}

// Elements that hold text of their own, with the rectangle of that text.
function textHolders() {
  const holders = new Map();
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    if (!node.textContent.trim()) continue;
    const element = node.parentElement;
    if (!element || element.closest('script, style, svg, option') || ignored(element) || !inScope(element)) continue;
    const range = document.createRange();
    range.selectNodeContents(node);
    const r = range.getBoundingClientRect();
    if (r.width === 0 && r.height === 0) continue;
    const known = holders.get(element);
    holders.set(
      element,
      known
        ? { left: Math.min(known.left, r.left), top: Math.min(known.top, r.top), right: Math.max(known.right, r.right), bottom: Math.max(known.bottom, r.bottom) }
        : { left: r.left, top: r.top, right: r.right, bottom: r.bottom },
    );
  }
  return [...holders].filter(([element]) => shown(element)).map(([element, r]) => [element, { ...r, width: r.right - r.left, height: r.bottom - r.top }]);
}

// A cut that the element asks for: an ellipsis or a line clamp.
function truncatesOnPurpose(element) {
  for (let node = element; node && node.nodeType === 1; node = node.parentElement) {
    const s = style(node);
    if (s.textOverflow === 'ellipsis' || (s.webkitLineClamp && s.webkitLineClamp !== 'none')) return true;
    if (node.dataset && 'clipped' in node.dataset) return true;
    if (s.display !== 'inline' && node !== element) break;
  }
  return false;
}

const texts = textHolders();

// 1. Interactive elements: inside the window and not cut.
const controls = [];
for (const element of document.querySelectorAll(INTERACTIVE)) {
  if (!inScope(element) || ignored(element) || !shown(element)) continue;
  let target = element;
  let rect = element.getBoundingClientRect();
  if (tiny(rect)) {
    target = element.closest('label') ?? element.parentElement;
    rect = target.getBoundingClientRect();
    if (tiny(rect)) continue;
  }
  controls.push([target, rect]);
  const problem = reachability(target, rect);
  if (problem) report('control not reachable', target, problem);
}

// 2. Texts: inside their own box, not cut, inside the window.
for (const [element, r] of texts) {
  const box = element.getBoundingClientRect();
  const s = style(element);
  // A line box may be lower than its glyphs (a tight line height): only
  // text that leaves its box by more than that counts vertically.
  const size = parseFloat(s.fontSize);
  const lineHeight = s.lineHeight === 'normal' ? size * 1.2 : parseFloat(s.lineHeight);
  const glyphs = Math.max(0, (size * 1.3 - lineHeight) / 2);
  const grown = { left: box.left, top: box.top - glyphs, right: box.right, bottom: box.bottom + glyphs };
  if (s.display !== 'inline' && !truncatesOnPurpose(element) && !inside(r, grown)) {
    report('text overflows its box', element, `text ${rectText(r)} in box ${rectText(box)}`);
    continue;
  }
  if (truncatesOnPurpose(element)) continue;
  const problem = reachability(element, r);
  if (problem) report('text not visible', element, problem);
}

// 3. Nothing wider than its column; each page as wide as its column allows.
const column = document.querySelector('.app-content');
if (column && inScope(column)) {
  const box = clipBox(column);
  const s = style(column);
  const inner = { left: box.left + parseFloat(s.paddingLeft), right: box.right - parseFloat(s.paddingRight) };
  for (const element of column.querySelectorAll('*')) {
    if (element.closest('svg') && element.tagName.toLowerCase() !== 'svg') continue;
    if (!shown(element) || style(element).position === 'fixed' || element.closest('[role="dialog"], [role="alertdialog"]')) continue;
    const r = element.getBoundingClientRect();
    if (r.right > inner.right + SLACK || r.left < inner.left - SLACK) report('wider than its column', element, `${rectText(r)} in ${round(inner.left)}..${round(inner.right)}`);
  }
  const pageRoot = column.firstElementChild;
  if (pageRoot) {
    const maxWidth = parseFloat(style(pageRoot).maxWidth);
    const available = inner.right - inner.left;
    const wanted = Number.isFinite(maxWidth) ? Math.min(maxWidth, available) : available;
    const width = pageRoot.getBoundingClientRect().width;
    if (Math.abs(width - wanted) > SLACK) report('page narrower than its column', pageRoot, `${round(width)} px of ${round(wanted)}`);
  }
}

// 4. A modal layer covers the whole window.
for (const dialog of document.querySelectorAll('[role="dialog"], [role="alertdialog"]')) {
  if (!shown(dialog)) continue;
  let layer = dialog;
  while (layer && style(layer).position !== 'fixed') layer = layer.parentElement;
  if (!layer) {
    report('modal layer not fixed', dialog);
    continue;
  }
  const r = layer.getBoundingClientRect();
  if (Math.abs(r.left) > SLACK || Math.abs(r.top) > SLACK || Math.abs(r.right - innerWidth) > SLACK || Math.abs(r.bottom - innerHeight) > SLACK)
    report('modal layer does not cover the window', layer, rectText(r));
}

// 5. Overlap: two controls, or two texts, that are not nested.
function visiblePart(element, r) {
  let out = { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
  for (let node = element.parentElement; node && node !== document.documentElement; node = node.parentElement) {
    const s = style(node);
    if (s.position === 'fixed') break;
    if (!clipsOverflow(s)) continue;
    const box = clipBox(node);
    out = { left: Math.max(out.left, box.left), top: Math.max(out.top, box.top), right: Math.min(out.right, box.right), bottom: Math.min(out.bottom, box.bottom) };
  }
  return out;
}
// A button laid over a field on purpose (a password's show toggle): it sits
// inside the field, in the room the field's own padding keeps free for it.
function adornment(field, button, p, q) {
  if (!field.matches('input, textarea') || style(button).position !== 'absolute') return false;
  const s = style(field);
  const free = p.right - parseFloat(s.paddingRight) - parseFloat(s.borderRightWidth);
  return inside(q, p) && q.left >= free - SLACK;
}
function overlaps(list, kind) {
  const parts = list.map(([element, r]) => [element, visiblePart(element, r)]).filter(([, p]) => p.right - p.left > 1 && p.bottom - p.top > 1);
  for (let i = 0; i < parts.length; i++) {
    for (let j = i + 1; j < parts.length; j++) {
      const [a, p] = parts[i];
      const [b, q] = parts[j];
      if (a.contains(b) || b.contains(a) || adornment(a, b, p, q) || adornment(b, a, q, p)) continue;
      const w = Math.min(p.right, q.right) - Math.max(p.left, q.left);
      const h = Math.min(p.bottom, q.bottom) - Math.max(p.top, q.top);
      if (w > 2 && h > 2) report(`${kind} overlap`, a, `with ${describe(b)} by ${round(w)}x${round(h)}`);
    }
  }
}
overlaps(controls, 'controls');
overlaps(texts, 'texts');

// 6. Contrast, from computed colours: text 4.5:1 (3:1 when large), the
// shapes of switches and filled buttons 3:1 against what surrounds them.
function parseColour(text) {
  const m = /rgba?\(([^)]+)\)/.exec(text);
  if (!m) return null;
  const parts = m[1].split(/[ ,/]+/).filter(Boolean).map(Number);
  return { r: parts[0], g: parts[1], b: parts[2], a: parts.length > 3 ? parts[3] : 1 };
}
function coloursIn(text) {
  return [...String(text).matchAll(/rgba?\([^)]+\)/g)].map((m) => parseColour(m[0]));
}
const over = (top, below) => ({
  r: top.r * top.a + below.r * (1 - top.a),
  g: top.g * top.a + below.g * (1 - top.a),
  b: top.b * top.a + below.b * (1 - top.a),
  a: 1,
});
function luminance(c) {
  const channel = (v) => {
    const s = v / 255;
    return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * channel(c.r) + 0.7152 * channel(c.g) + 0.0722 * channel(c.b);
}
function ratio(a, b) {
  const [x, y] = [luminance(a), luminance(b)].sort((m, n) => n - m);
  return (x + 0.05) / (y + 0.05);
}
const hex = (c) => '#' + [c.r, c.g, c.b].map((v) => Math.round(v).toString(16).padStart(2, '0')).join('');

// What lies under `element`: every candidate colour of the layers from the
// element (itself included when `self`) down to the first opaque one. A
// gradient gives one candidate per colour stop; the page's own background
// is the bottom.
function backgrounds(element, self = true) {
  const layers = [];
  for (let node = self ? element : element.parentElement; node && node.nodeType === 1; node = node.parentElement) {
    const s = style(node);
    const colours = [];
    const base = parseColour(s.backgroundColor);
    if (base && base.a > 0) colours.push(base);
    const stops = coloursIn(s.backgroundImage).filter((c) => c.a > 0);
    if (stops.length) layers.push({ options: stops, opaque: false });
    if (colours.length) layers.push({ options: colours, opaque: base.a >= 0.99 });
    if (base && base.a >= 0.99) break;
  }
  const bottom = document.documentElement.dataset.layoutBottom === 'black' ? { r: 0, g: 0, b: 0, a: 1 } : parseColour(style(document.body).getPropertyValue('--layout-bottom')) ?? pageBackground();
  let results = [bottom];
  for (let i = layers.length - 1; i >= 0; i--) {
    const next = [];
    for (const below of results) for (const colour of layers[i].options) next.push(over(colour, below));
    results = next.slice(0, 64);
  }
  return results;
}
function pageBackground() {
  const probe = document.createElement('div');
  probe.style.cssText = 'position:absolute;width:0;height:0;background:hsl(var(--background))';
  document.body.append(probe);
  const colour = parseColour(style(probe).backgroundColor);
  probe.remove();
  return colour;
}
function disabled(element) {
  return element.closest(':disabled, [aria-disabled="true"], fieldset:disabled') !== null;
}
function opacityOf(element) {
  let value = 1;
  for (let node = element; node && node.nodeType === 1; node = node.parentElement) value *= Number(style(node).opacity);
  return value;
}
if (!options.skipContrast) {
  for (const [element] of texts) {
    if (disabled(element)) continue;
    const s = style(element);
    const fg = parseColour(s.color);
    if (!fg) continue;
    fg.a *= opacityOf(element);
    const size = parseFloat(s.fontSize);
    const large = size >= 24 || (size >= 18.66 && Number(s.fontWeight) >= 700);
    const needed = large ? 3 : 4.5;
    let worst = Infinity;
    let pair = '';
    for (const bg of backgrounds(element)) {
      const value = ratio(over(fg, bg), bg);
      if (value < worst) {
        worst = value;
        pair = `${hex(over(fg, bg))} on ${hex(bg)}`;
      }
    }
    if (worst < needed - 0.005) report('text contrast', element, `${worst.toFixed(2)}:1 < ${needed}:1, ${pair}`);
  }
  const shapes = [];
  for (const input of document.querySelectorAll('label > input[type="checkbox"].sr-only')) {
    const label = input.parentElement;
    const [track, knob] = label.querySelectorAll(':scope > span');
    if (track && knob && shown(label) && inScope(label) && !disabled(input)) {
      shapes.push([track, 'switch track', backgrounds(label, false)]);
      shapes.push([knob, 'switch knob', backgrounds(track)]);
    }
  }
  for (const button of document.querySelectorAll('button')) {
    if (!shown(button) || !inScope(button) || disabled(button) || ignored(button)) continue;
    if (!/(^|\s)bg-(primary|destructive)(\s|$)/.test(button.className)) continue;
    shapes.push([button, 'filled button', backgrounds(button, false)]);
  }
  for (const [element, kind, surroundings] of shapes) {
    const own = parseColour(style(element).backgroundColor);
    if (!own) continue;
    own.a *= opacityOf(element);
    let worst = Infinity;
    let pair = '';
    for (const bg of surroundings) {
      const value = ratio(over(own, bg), bg);
      if (value < worst) {
        worst = value;
        pair = `${hex(over(own, bg))} on ${hex(bg)}`;
      }
    }
    if (worst < 2.995) report(`${kind} contrast`, element, `${worst.toFixed(2)}:1 < 3:1, ${pair}`);
  }
}

return findings;
