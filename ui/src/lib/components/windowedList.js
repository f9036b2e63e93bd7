// The arithmetic of the windowed list: where each item starts, and which
// items lie in a stretch of the list.

// offsets[i] is where item i starts, gaps included; offsets[n] is the end of
// the last item plus one gap.
export function itemOffsets(items, heightOf, gap) {
  const offsets = new Float64Array(items.length + 1);
  for (let i = 0; i < items.length; i += 1) offsets[i + 1] = offsets[i] + heightOf(items[i]) + gap;
  return offsets;
}

// The first index whose value in `offsets` is above `y` (n + 1 when none).
function firstAbove(offsets, y) {
  let low = 0;
  let high = offsets.length;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (offsets[middle] > y) high = middle;
    else low = middle + 1;
  }
  return low;
}

// The items [start, end) that reach into the stretch from `from` to `to`
// (px from the list's top).
export function drawnRange(offsets, gap, from, to) {
  const count = offsets.length - 1;
  // Item i ends at offsets[i + 1] - gap: the first one ending below `from`.
  const start = Math.min(count, Math.max(0, firstAbove(offsets, from + gap) - 1));
  // The first item starting at or below `to` is not drawn.
  const end = Math.min(count, Math.max(start, firstAbove(offsets, to - 1e-9)));
  return { start, end };
}
