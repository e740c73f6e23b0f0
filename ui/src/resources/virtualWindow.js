// Virtual scrolling of the resource list: fixed 84-pixel rows, 16 rows drawn with 4 of lead.
export const ROW_HEIGHT = 84;
export const WINDOW_ROWS = 16;
export const LEAD_ROWS = 4;
export const VIRTUAL_FROM = 100;

// The rows first … end − 1 to draw for `count` items at scroll offset `scrollTop`, and the heights
// of the empty blocks before and after them.
export function visibleWindow(count, scrollTop) {
  const first = Math.min(
    Math.max(0, count - WINDOW_ROWS),
    Math.max(0, Math.floor(scrollTop / ROW_HEIGHT) - LEAD_ROWS),
  );
  const end = Math.min(count, first + WINDOW_ROWS);
  return {first, end, before: first * ROW_HEIGHT, after: (count - end) * ROW_HEIGHT};
}
