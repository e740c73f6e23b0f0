import {fireEvent, render, screen} from '@testing-library/react';
import {useState} from 'react';
import {afterEach, describe, expect, it, vi} from 'vitest';
import {DateField, openingMonth} from './DateField.jsx';
import {
  addMonths,
  dateKey,
  isDateKey,
  isUsableTime,
  localMidnight,
  monthStart,
  parseDateKey,
} from './dates.js';
import {MonthCalendar, monthGrid} from './MonthCalendar.jsx';

afterEach(() => {
  vi.useRealTimers();
});

describe('date keys', () => {
  it.each([
    ['2024-02-29', true],
    ['2023-02-29', false],
    ['2024-13-01', false],
    ['2024-04-31', false],
    ['0000-12-31', false],
    ['2024-1-05', false],
    ['0001-01-01', true],
    ['9999-12-31', true],
    ['2024-02-29 ', false],
    ['', false],
  ])('isDateKey(%j) is %s', (text, valid) => {
    expect(isDateKey(text)).toBe(valid);
  });

  it('keeps years below 100 as they are', () => {
    expect(dateKey(new Date(localMidnight(33, 0, 1)))).toBe('0033-01-01');
    expect(new Date(localMidnight(33, 0, 1)).getFullYear()).toBe(33);
    expect(dateKey(parseDateKey('0099-12-31'))).toBe('0099-12-31');
  });

  it.each([
    ['day 32 of January is 1 February', localMidnight(2024, 0, 32), '2024-02-01'],
    ['day 0 is the last day of the month before', localMidnight(2024, 2, 0), '2024-02-29'],
    ['month 12 is January of the next year', localMidnight(2024, 12, 1), '2025-01-01'],
    ['a month back from January 2024', addMonths(new Date(2024, 0, 17, 15), -1), '2023-12-01'],
    ['the start of a month', monthStart(new Date(2024, 5, 30, 23, 59)), '2024-06-01'],
  ])('%s', (_, time, key) => {
    expect(dateKey(time)).toBe(key);
    expect(new Date(time).getHours()).toBe(0);
  });

  it('gives the first moment of a day whose midnight does not exist', () => {
    const zone = process.env.TZ;
    process.env.TZ = 'America/Sao_Paulo';
    try {
      const start = new Date(localMidnight(2018, 10, 4));
      expect(dateKey(start)).toBe('2018-11-04');
      expect(start.getHours()).toBe(1);
      expect(start.getTime() - 1 < localMidnight(2018, 10, 4)).toBe(true);
      expect(dateKey(start.getTime() - 1)).toBe('2018-11-03');
    } finally {
      process.env.TZ = zone;
    }
  });

  it.each([
    [1, true],
    [8.64e15, true],
    [0, false],
    [-5, false],
    [8.64e15 + 1, false],
    [NaN, false],
    [Infinity, false],
    ['5', false],
  ])('isUsableTime(%s) is %s', (value, usable) => {
    expect(isUsableTime(value)).toBe(usable);
  });
});

describe('the month grid', () => {
  it.each([
    ['a month starting on a Sunday has 6 blanks', new Date(2024, 8, 1), 6, 30],
    ['a month starting on a Monday has none', new Date(2024, 0, 1), 0, 31],
    ['a leap February', new Date(2024, 1, 10), 3, 29],
  ])('%s', (_, month, blanks, days) => {
    expect(monthGrid(month)).toMatchObject({blanks, days});
  });
});

function Calendar({start, ...props}) {
  const [month, setMonth] = useState(start);
  return (
    <MonthCalendar lang="en" month={month} onMonth={setMonth} onSelect={() => {}} {...props} />
  );
}

const day = (key) => document.querySelector(`[data-day="${key}"]`);

describe('MonthCalendar', () => {
  it('moves to the next month with ArrowRight on the last day and focuses its first day', () => {
    render(<Calendar start={new Date(2024, 0, 1).getTime()} selected="2024-01-31" />);
    day('2024-01-31').focus();
    fireEvent.keyDown(day('2024-01-31'), {key: 'ArrowRight'});
    expect(screen.getByRole('heading', {level: 2}).textContent).toBe('February 2024');
    expect(document.activeElement).toBe(day('2024-02-01'));
  });

  it('ignores ArrowUp onto a day before min, and disables the days and the previous month before it', () => {
    render(<Calendar start={new Date(2024, 2, 1).getTime()} min="2024-03-15" />);
    expect(screen.getByRole('button', {name: 'Previous month'}).disabled).toBe(true);
    expect(day('2024-03-14').disabled).toBe(true);
    expect(day('2024-03-15').disabled).toBe(false);
    day('2024-03-20').focus();
    fireEvent.keyDown(day('2024-03-20'), {key: 'ArrowUp'});
    expect(document.activeElement).toBe(day('2024-03-20'));
    fireEvent.keyDown(day('2024-03-20'), {key: 'ArrowLeft'});
    expect(document.activeElement).toBe(day('2024-03-19'));
  });

  it.each([
    ['January of the year 1', localMidnight(1, 0, 1), true, false],
    ['December 9999', localMidnight(9999, 11, 1), false, true],
    ['an ordinary month', localMidnight(2024, 5, 1), false, false],
  ])(
    'without bounds, %s: previous disabled %s, next disabled %s',
    (_, month, previousOff, nextOff) => {
      render(<Calendar start={month} />);
      expect(screen.getByRole('button', {name: 'Previous month'}).disabled).toBe(previousOff);
      expect(screen.getByRole('button', {name: 'Next month'}).disabled).toBe(nextOff);
    },
  );

  it.each([
    ['zh', 3, '2024年5月3日，3 条记录', '3 条记录', true],
    ['en', 3, 'May 3, 2024, 3 activities', '3 activities', true],
    ['en', 0, 'May 3, 2024', null, false],
  ])('names a day with its count (%s, %i)', (lang, count, name, tip, dot) => {
    render(
      <MonthCalendar
        lang={lang}
        month={localMidnight(2024, 4, 1)}
        counts={{'2024-05-03': count}}
        onSelect={() => {}}
        onMonth={() => {}}
      />,
    );
    const button = day('2024-05-03');
    expect(button.getAttribute('aria-label')).toBe(name);
    expect(button.getAttribute('title')).toBe(tip);
    expect(button.querySelector('i') !== null).toBe(dot);
  });

  it('gives one keyboard stop: the selected day, else today, else the first selectable day', () => {
    vi.useFakeTimers({toFake: ['Date']});
    vi.setSystemTime(new Date(2024, 4, 20, 9));
    const {rerender} = render(
      <MonthCalendar
        lang="en"
        month={localMidnight(2024, 4, 1)}
        selected="2024-05-07"
        onSelect={() => {}}
        onMonth={() => {}}
      />,
    );
    const stops = () =>
      [...document.querySelectorAll('[data-day][tabindex="0"]')].map((b) => b.dataset.day);
    expect(stops()).toEqual(['2024-05-07']);
    rerender(
      <MonthCalendar
        lang="en"
        month={localMidnight(2024, 4, 1)}
        onSelect={() => {}}
        onMonth={() => {}}
      />,
    );
    expect(stops()).toEqual(['2024-05-20']);
    expect(day('2024-05-20').getAttribute('aria-current')).toBe('date');
    rerender(
      <MonthCalendar
        lang="en"
        month={localMidnight(2024, 5, 1)}
        min="2024-06-10"
        onSelect={() => {}}
        onMonth={() => {}}
      />,
    );
    expect(stops()).toEqual(['2024-06-10']);
  });

  it('weeks start on Monday, with Chinese weekday names', () => {
    render(
      <MonthCalendar
        lang="zh"
        month={localMidnight(2024, 8, 1)}
        onSelect={() => {}}
        onMonth={() => {}}
      />,
    );
    expect(document.querySelector('.calendar-weekdays').textContent).toBe('一二三四五六日');
    expect(document.querySelectorAll('.calendar-days > span')).toHaveLength(6);
  });
});

function Field({initial = '', ...props}) {
  const [value, setValue] = useState(initial);
  return (
    <>
      <DateField
        label="Modified, from"
        value={value}
        onChange={(next) => {
          props.onChange?.(next);
          setValue(next);
        }}
        lang="en"
        min={props.min}
        max={props.max}
      />
      <output data-testid="value">{value}</output>
    </>
  );
}

describe('DateField', () => {
  it('passes on only complete valid days in range, and shows the last accepted value after leaving', () => {
    const onChange = vi.fn();
    render(<Field onChange={onChange} initial="2024-02-10" />);
    const input = screen.getByRole('textbox', {name: 'Modified, from'});
    const steps = [
      ['2024-02-3', true, null],
      ['2024-02-30', true, null],
      ['2024-02-29', false, '2024-02-29'],
      ['', false, ''],
    ];
    for (const [text, invalid, passed] of steps) {
      onChange.mockClear();
      fireEvent.change(input, {target: {value: text}});
      expect(input.getAttribute('aria-invalid') === 'true').toBe(invalid);
      expect(onChange.mock.calls).toEqual(passed === null ? [] : [[passed]]);
    }
    fireEvent.change(input, {target: {value: '2024-02-3'}});
    fireEvent.blur(input);
    expect(input.value).toBe('');
  });

  it('marks a day out of range invalid without passing it on', () => {
    const onChange = vi.fn();
    render(<Field onChange={onChange} max="2024-03-01" />);
    const input = screen.getByRole('textbox', {name: 'Modified, from'});
    fireEvent.change(input, {target: {value: '2024-03-02'}});
    expect(input.getAttribute('aria-invalid')).toBe('true');
    expect(onChange).not.toHaveBeenCalled();
  });

  it.each([
    ['an unfinished day', '2024-02-3', {}, 'Enter a valid date as YYYY-MM-DD.'],
    ['a day that does not exist', '2023-02-29', {}, 'Enter a valid date as YYYY-MM-DD.'],
    ['a day before the range', '2024-01-31', {min: '2024-02-01'}, 'Must not be before 2024-02-01.'],
    ['a day after the range', '2024-03-02', {max: '2024-03-01'}, 'Must not be after 2024-03-01.'],
  ])('says what is wrong with %s', (_, text, bounds, message) => {
    render(<Field {...bounds} />);
    const input = screen.getByRole('textbox', {name: 'Modified, from'});
    expect(input.getAttribute('aria-describedby')).toBeNull();
    fireEvent.change(input, {target: {value: text}});
    const described = document.getElementById(input.getAttribute('aria-describedby'));
    expect(described?.textContent).toBe(message);
    fireEvent.blur(input);
    expect(input.getAttribute('aria-describedby')).toBeNull();
  });

  it('opens the calendar with Alt+ArrowDown, chooses a day and gives the focus back to its button', () => {
    render(<Field initial="2024-02-10" />);
    fireEvent.keyDown(screen.getByRole('textbox', {name: 'Modified, from'}), {
      key: 'ArrowDown',
      altKey: true,
    });
    const trigger = screen.getByRole('button', {name: 'Modified, from, open calendar'});
    expect(trigger.getAttribute('aria-expanded')).toBe('true');
    expect(screen.getByRole('dialog', {name: 'Modified, from'})).toBeTruthy();
    expect(screen.getByRole('heading', {level: 2}).textContent).toBe('February 2024');
    fireEvent.click(day('2024-02-14'));
    expect(screen.getByTestId('value').textContent).toBe('2024-02-14');
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(document.activeElement).toBe(trigger);
  });

  it('closes on Escape in the panel and clears with "Clear date"', () => {
    render(<Field initial="2024-02-10" />);
    const trigger = screen.getByRole('button', {name: 'Modified, from, open calendar'});
    fireEvent.click(trigger);
    const windowEscape = vi.fn();
    window.addEventListener('keydown', windowEscape);
    fireEvent.keyDown(day('2024-02-10'), {key: 'Escape'});
    window.removeEventListener('keydown', windowEscape);
    expect(windowEscape).not.toHaveBeenCalled();
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(document.activeElement).toBe(trigger);
    fireEvent.click(trigger);
    fireEvent.click(screen.getByRole('button', {name: 'Clear date'}));
    expect(screen.getByTestId('value').textContent).toBe('');
  });

  it.each([
    ['the value when in range', '2024-02-10', null, null, '2024-05-20', '2024-02-01'],
    ['min when today is before it', '', '2025-03-04', null, '2024-05-20', '2025-03-01'],
    ['max when today is after it', '', null, '2023-07-09', '2024-05-20', '2023-07-01'],
    ['today otherwise', '2030-01-01', null, '2029-12-31', '2024-05-20', '2024-05-01'],
  ])('opens on the month of %s', (_, value, min, max, today, month) => {
    expect(dateKey(openingMonth(value, min, max, today))).toBe(month);
  });
});
