// Draws the page icon (a rounded black square holding five white bars of a
// sound wave, transparent outside the square) and packs it as an .ico file
// with one 32-bit image per size.

const BARS = [0.36, 0.62, 0.86, 0.62, 0.36]; // bar heights as parts of the square
const SAMPLES = 4; // sub-samples per axis for smooth edges

function insideRoundedRect(x, y, left, top, right, bottom, radius) {
  if (x < left || x > right || y < top || y > bottom) return false;
  const cx = Math.min(Math.max(x, left + radius), right - radius);
  const cy = Math.min(Math.max(y, top + radius), bottom - radius);
  return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2;
}

function barAt(x, y) {
  const width = 0.1;
  const gap = 0.06;
  const start = 0.5 - (BARS.length * width + (BARS.length - 1) * gap) / 2;
  return BARS.some((height, i) => {
    const left = start + i * (width + gap);
    const top = 0.5 - height / 2;
    return insideRoundedRect(x, y, left, top, left + width, top + height, width / 2);
  });
}

// Returns [alpha, white] coverage of one pixel, each 0..1.
function pixel(size, px, py) {
  let square = 0;
  let bar = 0;
  for (let sy = 0; sy < SAMPLES; sy++) {
    for (let sx = 0; sx < SAMPLES; sx++) {
      const x = (px + (sx + 0.5) / SAMPLES) / size;
      const y = (py + (sy + 0.5) / SAMPLES) / size;
      if (!insideRoundedRect(x, y, 0.02, 0.02, 0.98, 0.98, 0.22)) continue;
      square++;
      if (barAt(x, y)) bar++;
    }
  }
  const total = SAMPLES * SAMPLES;
  return [square / total, square ? bar / square : 0];
}

function image(size) {
  const header = Buffer.alloc(40);
  header.writeUInt32LE(40, 0);
  header.writeInt32LE(size, 4);
  header.writeInt32LE(size * 2, 8); // colour rows plus the mask rows
  header.writeUInt16LE(1, 12);
  header.writeUInt16LE(32, 14);
  const colours = Buffer.alloc(size * size * 4);
  for (let row = 0; row < size; row++) {
    const py = size - 1 - row; // bitmaps run bottom to top
    for (let px = 0; px < size; px++) {
      const [alpha, white] = pixel(size, px, py);
      const value = Math.round(white * 255);
      const at = (row * size + px) * 4;
      colours[at] = value;
      colours[at + 1] = value;
      colours[at + 2] = value;
      colours[at + 3] = Math.round(alpha * 255);
    }
  }
  const maskRow = Math.ceil(size / 32) * 4;
  const mask = Buffer.alloc(maskRow * size); // all opaque: the alpha channel decides
  return Buffer.concat([header, colours, mask]);
}

export function makeFavicon(sizes = [16, 32]) {
  const images = sizes.map(image);
  const head = Buffer.alloc(6 + 16 * sizes.length);
  head.writeUInt16LE(0, 0);
  head.writeUInt16LE(1, 2);
  head.writeUInt16LE(sizes.length, 4);
  let offset = head.length;
  sizes.forEach((size, i) => {
    const entry = 6 + 16 * i;
    head.writeUInt8(size % 256, entry);
    head.writeUInt8(size % 256, entry + 1);
    head.writeUInt16LE(1, entry + 4);
    head.writeUInt16LE(32, entry + 6);
    head.writeUInt32LE(images[i].length, entry + 8);
    head.writeUInt32LE(offset, entry + 12);
    offset += images[i].length;
  });
  return Buffer.concat([head, ...images]);
}

// Emits favicon.ico into the build output and serves it from the dev server.
export function favicon() {
  return {
    name: 'orvane-favicon',
    configureServer(server) {
      server.middlewares.use('/favicon.ico', (_req, res) => {
        res.setHeader('Content-Type', 'image/vnd.microsoft.icon');
        res.end(makeFavicon());
      });
    },
    generateBundle() {
      this.emitFile({ type: 'asset', fileName: 'favicon.ico', source: makeFavicon() });
    },
  };
}
