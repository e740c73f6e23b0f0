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

// The day cells of the month calendar (the timeline's and the date field's), every state and
// every combination of them, as the cascade of calendar.css resolves it: a small resolver of the
// sheet's own day-cell rules (their selectors, specificity and order).
describe('calendar day cells', () => {
  const calendar = readFileSync(join(import.meta.dirname, 'calendar.css'), 'utf8').replace(
    /\/\*[\s\S]*?\*\//g,
    '',
  );
  const DAY = '.calendar-days button';
  const CONDITIONS = {
    ':hover': (state) => state.hover,
    ':not(:disabled)': (state) => !state.disabled,
    ':disabled': (state) => state.disabled,
    "[aria-current='date']": (state) => state.today,
    "[aria-pressed='true']": (state) => state.selected,
    ':focus-visible': () => false,
  };
  const TOKEN =
    /:not\(:disabled\)|:hover|:disabled|\[aria-current='date'\]|\[aria-pressed='true'\]|:focus-visible/g;
  const rules = [];
  for (const [, selectors, body] of calendar.matchAll(/([^{}]+)\{([^}]*)\}/g)) {
    const declarations = Object.fromEntries(
      [...body.matchAll(/([a-z-]+)\s*:\s*([^;]+);/g)].map(([, name, value]) => [
        name,
        value.trim(),
      ]),
    );
    for (const selector of selectors.split(',').map((text) => text.trim())) {
      const rest = selector.startsWith(DAY) ? selector.slice(DAY.length) : null;
      const tokens = rest === null ? [] : (rest.match(TOKEN) ?? []);
      if (rest !== null && tokens.join('') === rest) {
        rules.push({tokens, specificity: 1 + tokens.length, order: rules.length, declarations});
      }
    }
  }
  const resolve = (value) => {
    const variable = /^var\(--([a-z0-9-]+)\)$/.exec(value);
    return variable ? colours[variable[1]] : value;
  };
  function cell(state) {
    const shown = {color: colours.text, background: colours.surface};
    rules
      .filter((rule) => rule.tokens.every((token) => CONDITIONS[token](state)))
      .sort((a, b) => a.specificity - b.specificity || a.order - b.order)
      .forEach(({declarations}) => {
        if (declarations.color) {
          shown.color = resolve(declarations.color);
        }
        const background = declarations['background-color'] ?? declarations.background;
        if (background && background !== 'none') {
          shown.background = resolve(background);
        } else if (background === 'none') {
          shown.background = colours.surface;
        }
      });
    return shown;
  }
  const states = [];
  for (const selected of [false, true]) {
    for (const today of [false, true]) {
      for (const hover of [false, true]) {
        states.push({selected, today, hover, disabled: false});
      }
    }
  }

  it('finds the rules of the day cells', () => {
    expect(rules.length).toBeGreaterThan(3);
  });

  it.each(states.map((state) => [JSON.stringify(state), state]))('%s keeps 4.5:1', (_, state) => {
    const {color, background} = cell(state);
    expect(color).toMatch(/^#/);
    expect(background).toMatch(/^#/);
    expect(contrast(color, background)).toBeGreaterThanOrEqual(4.5);
  });
});

// The page scrolls under the sticky top bar: a see-through bar showed the page's headings and
// buttons through the breadcrumb and the language button.
it('draws the top bar opaque', () => {
  const shell = readFileSync(join(import.meta.dirname, 'shell.css'), 'utf8');
  const [, body] = /(?:^|\n)\.topbar\s*\{([^}]*)\}/.exec(shell);
  const background = /background(?:-color)?:\s*([^;]+);/.exec(body)[1].trim();
  const variable = /^var\(--([a-z0-9-]+)\)$/.exec(background);
  expect(variable ? colours[variable[1]] : background).toMatch(/^#[0-9a-f]{6}$/i);
});
