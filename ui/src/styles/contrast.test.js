// The colour pairs of the style sheet keep WCAG AA contrast: 4.5:1 for text, 3:1 for focus rings
// and icons that carry meaning.
import {readFileSync} from 'node:fs';
import {join} from 'node:path';
import {describe, expect, it} from 'vitest';

const sheet = readFileSync(join(import.meta.dirname, 'base.css'), 'utf8');
const colours = Object.fromEntries(
  [...sheet.matchAll(/--([a-z0-9-]+):\s*(#[0-9a-f]{6});/gi)].map(([, name, value]) => [
    name,
    value,
  ]),
);

function luminance(hex) {
  const channels = [1, 3, 5]
    .map((at) => parseInt(hex.slice(at, at + 2), 16) / 255)
    .map((c) => (c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4));
  return 0.2126 * channels[0] + 0.7152 * channels[1] + 0.0722 * channels[2];
}

function contrast(a, b) {
  const [light, dark] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (light + 0.05) / (dark + 0.05);
}

const colour = (name) => colours[name] ?? name;

describe('contrast', () => {
  it.each([
    ['text', 'surface', 4.5],
    ['text', 'bg', 4.5],
    ['text-muted', 'surface', 4.5],
    ['text-muted', 'bg', 4.5],
    ['text-muted', 'surface-soft', 4.5],
    ['accent', 'surface', 4.5],
    ['accent', 'surface-soft', 4.5],
    ['accent-strong', 'accent-soft', 4.5],
    ['#ffffff', 'accent', 4.5],
    ['#ffffff', 'danger', 4.5],
    ['danger', 'surface', 4.5],
    ['danger', 'danger-soft', 4.5],
    ['warning', 'surface', 4.5],
    ['tone-0', 'tone-0-soft', 4.5],
    ['tone-1', 'tone-1-soft', 4.5],
    ['tone-2', 'tone-2-soft', 4.5],
    ['tone-3', 'tone-3-soft', 4.5],
    ['focus', 'surface', 3],
    ['focus', 'bg', 3],
  ])('%s on %s reaches %f:1', (foreground, background, minimum) => {
    expect(colour(foreground)).toMatch(/^#/);
    expect(colour(background)).toMatch(/^#/);
    expect(contrast(colour(foreground), colour(background))).toBeGreaterThanOrEqual(minimum);
  });
});
