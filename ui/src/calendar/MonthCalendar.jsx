// A month of days in a grid of six weeks starting on Monday, with keyboard movement between days
// and months, bounded by optional first and last days.
import {useEffect, useRef, useState} from 'react';
import {formatDate} from '../components/format.js';
import {ChevronLeftIcon, ChevronRightIcon} from '../components/icons.js';
import {localeOf, textChooser} from '../i18n.js';
import {addMonths, dateKey, FIRST_KEY, LAST_KEY, localMidnight, monthStart} from './dates.js';
import {useToday} from './useToday.js';

const WEEKDAYS = {
  zh: ['一', '二', '三', '四', '五', '六', '日'],
  en: ['Mo', 'Tu', 'We', 'Th', 'Fr', 'Sa', 'Su'],
};
const STEPS = {ArrowLeft: -1, ArrowRight: 1, ArrowUp: -7, ArrowDown: 7};

// The grid of a month: its first day, the month after, the number of days and the blanks before
// day 1 (weeks start on Monday).
export function monthGrid(month) {
  const first = monthStart(month);
  const next = addMonths(first, 1);
  const days = new Date(next - 1).getDate();
  const blanks = (new Date(first).getDay() + 6) % 7;
  return {first, next, days, blanks};
}

function countOf(counts, key) {
  if (!counts) {
    return 0;
  }
  return (counts instanceof Map ? counts.get(key) : counts[key]) ?? 0;
}

export function MonthCalendar({lang, month, selected, counts, min, max, onSelect, onMonth}) {
  const t = textChooser(lang);
  const locale = localeOf(lang);
  const grid = useRef(null);
  const [focused, setFocused] = useState(null);
  const focusAfterMonth = useRef(null);
  const {first, next, days, blanks} = monthGrid(month);
  const firstDate = new Date(first);
  const year = firstDate.getFullYear();
  const monthIndex = firstDate.getMonth();
  const low = min ?? FIRST_KEY;
  const high = max ?? LAST_KEY;
  const selectable = (key) => key.length === 10 && key >= low && key <= high;
  const keys = Array.from({length: days}, (_, index) =>
    dateKey(localMidnight(year, monthIndex, index + 1)),
  );
  const monthPrefix = dateKey(first).slice(0, 7);
  const today = useToday();

  const stop = [focused, selected, today, ...keys].find(
    (key) => key && key.startsWith(monthPrefix) && keys.includes(key) && selectable(key),
  );

  useEffect(() => {
    const wanted = focusAfterMonth.current;
    if (wanted && wanted.startsWith(monthPrefix)) {
      focusAfterMonth.current = null;
      grid.current?.querySelector(`[data-day="${wanted}"]`)?.focus();
    }
  }, [monthPrefix]);

  function onKeyDown(event, day) {
    const step = STEPS[event.key];
    if (step === undefined) {
      return;
    }
    event.preventDefault();
    const target = localMidnight(year, monthIndex, day + step);
    const key = dateKey(target);
    if (!selectable(key)) {
      return;
    }
    const button = grid.current.querySelector(`[data-day="${key}"]`);
    if (button) {
      button.focus();
    } else {
      focusAfterMonth.current = key;
      onMonth(monthStart(target));
    }
  }

  function dayLabel(key, day) {
    const full = formatDate(localMidnight(year, monthIndex, day), locale, {
      year: 'numeric',
      month: 'long',
      day: 'numeric',
    });
    const count = countOf(counts, key);
    if (count <= 0) {
      return {name: full, tip: undefined, dot: false};
    }
    const tip = lang === 'zh' ? `${count} 条记录` : `${count} activities`;
    return {name: `${full}${lang === 'zh' ? '，' : ', '}${tip}`, tip, dot: true};
  }

  const previousEnabled = dateKey(first) > `${low.slice(0, 7)}-01`;
  const nextEnabled = new Date(next).getFullYear() <= 9999 && dateKey(next) <= high;

  return (
    <div className="month-calendar">
      <div className="calendar-heading">
        <button
          type="button"
          className="calendar-nav"
          aria-label={t('上个月', 'Previous month')}
          title={t('上个月', 'Previous month')}
          disabled={!previousEnabled}
          onClick={() => onMonth(addMonths(first, -1))}
        >
          <ChevronLeftIcon size={16} aria-hidden="true" />
        </button>
        <h2 aria-live="polite">
          {formatDate(firstDate, locale, {year: 'numeric', month: 'long'})}
        </h2>
        <button
          type="button"
          className="calendar-nav"
          aria-label={t('下个月', 'Next month')}
          title={t('下个月', 'Next month')}
          disabled={!nextEnabled}
          onClick={() => onMonth(next)}
        >
          <ChevronRightIcon size={16} aria-hidden="true" />
        </button>
      </div>
      <div className="calendar-weekdays" aria-hidden="true">
        {WEEKDAYS[lang === 'zh' ? 'zh' : 'en'].map((name) => (
          <span key={name}>{name}</span>
        ))}
      </div>
      <div
        ref={grid}
        className="calendar-days"
        role="group"
        aria-label={t('选择日期', 'Choose date')}
      >
        {Array.from({length: blanks}, (_, index) => (
          <span key={`blank-${index}`} aria-hidden="true" />
        ))}
        {keys.map((key, index) => {
          const day = index + 1;
          const label = dayLabel(key, day);
          return (
            <button
              key={key}
              type="button"
              data-day={key}
              disabled={!selectable(key)}
              tabIndex={key === stop ? 0 : -1}
              aria-pressed={key === selected ? true : undefined}
              aria-current={key === today ? 'date' : undefined}
              aria-label={label.name}
              title={label.tip}
              onFocus={() => setFocused(key)}
              onKeyDown={(event) => onKeyDown(event, day)}
              onClick={() => onSelect(key)}
            >
              {day}
              {label.dot && <i aria-hidden="true" />}
            </button>
          );
        })}
      </div>
    </div>
  );
}
