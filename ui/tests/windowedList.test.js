import { describe, expect, it } from 'vitest';
import { drawnRange, itemOffsets } from '../src/lib/components/windowedList.js';

describe('windowed list ranges', () => {
  // Heights 10, 20, 30, 40 with a gap of 5: items at 0-10, 15-35, 40-70, 75-115.
  const offsets = itemOffsets([10, 20, 30, 40], (height) => height, 5);

  it('places each item after the ones before it and their gaps', () => {
    expect([...offsets]).toEqual([0, 15, 40, 75, 120]);
  });

  it.each([
    ['the whole list', -100, 500, 0, 4],
    ['a view inside one item', 50, 60, 2, 3],
    ['a view that starts in a gap', 11, 20, 1, 2],
    ['a view that ends where an item starts', 0, 40, 0, 2],
    ['a view above the list', -50, -10, 0, 0],
    ['a view below the list', 200, 300, 4, 4],
  ])('%s', (_, from, to, start, end) => {
    expect(drawnRange(offsets, 5, from, to)).toEqual({ start, end });
  });

  it('draws nothing of an empty list', () => {
    expect(drawnRange(itemOffsets([], () => 10, 5), 5, 0, 100)).toEqual({ start: 0, end: 0 });
  });
});
