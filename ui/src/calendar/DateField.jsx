// A date field: a text entry for "YYYY-MM-DD" and a button that opens a month calendar in a
// field panel. Only valid days within the bounds are passed on.
import {useId, useRef, useState} from 'react';
import {FieldPanel} from '../components/FieldPanel.jsx';
import {CalendarIcon} from '../components/icons.js';
import {textChooser} from '../i18n.js';
import {dateKey, inRange, isDateKey, monthStart, parseDateKey} from './dates.js';
import {MonthCalendar} from './MonthCalendar.jsx';
import {useToday} from './useToday.js';

// The month the calendar opens on: the value's, else the nearest bound's when today is outside
// the bounds, else today's.
export function openingMonth(value, min, max, today = dateKey(Date.now())) {
  if (value && inRange(value, min, max)) {
    return monthStart(parseDateKey(value));
  }
  if (min && today < min) {
    return monthStart(parseDateKey(min));
  }
  if (max && today > max) {
    return monthStart(parseDateKey(max));
  }
  return monthStart(parseDateKey(today));
}

// What is wrong with a typed text that the field marks invalid.
function dateProblem(text, min, max, t) {
  if (!isDateKey(text)) {
    return t('请按 YYYY-MM-DD 输入有效日期', 'Enter a valid date as YYYY-MM-DD.');
  }
  if (min && text < min) {
    return t(`不能早于 ${min}`, `Must not be before ${min}.`);
  }
  return t(`不能晚于 ${max}`, `Must not be after ${max}.`);
}

export function DateField({label, value, onChange, min, max, lang}) {
  const t = textChooser(lang);
  const id = useId();
  // The field's control row: the calendar's anchor.
  const [row, setRow] = useState(null);
  const trigger = useRef(null);
  const [open, setOpen] = useState(false);
  const [month, setMonth] = useState(() => monthStart(Date.now()));
  const [typed, setTyped] = useState(null);
  const shown = typed ?? value ?? '';
  const invalid = shown !== '' && (!isDateKey(shown) || !inRange(shown, min, max));
  const problem = invalid ? dateProblem(shown, min, max, t) : null;
  const errorId = `${id}-error`;
  const today = useToday();
  const panelId = `${id}-calendar`;

  function openCalendar() {
    setMonth(openingMonth(value, min, max, today));
    setOpen(true);
  }

  function close(refocus) {
    setOpen(false);
    if (refocus) {
      trigger.current?.focus({preventScroll: true});
    }
  }

  function choose(key) {
    setTyped(null);
    onChange(key);
    close(true);
  }

  function onType(event) {
    const text = event.target.value;
    setTyped(text);
    if (text === '' || (isDateKey(text) && inRange(text, min, max))) {
      onChange(text);
    }
  }

  return (
    <div className="date-field">
      <label htmlFor={`${id}-input`} className="field-label">
        {label}
      </label>
      <div ref={setRow} className="date-field-control">
        <input
          id={`${id}-input`}
          type="text"
          inputMode="numeric"
          autoComplete="off"
          placeholder="YYYY-MM-DD"
          value={shown}
          aria-invalid={invalid || undefined}
          aria-describedby={problem ? errorId : undefined}
          onChange={onType}
          onBlur={() => setTyped(null)}
          onKeyDown={(event) => {
            if (event.altKey && event.key === 'ArrowDown') {
              event.preventDefault();
              trigger.current?.focus({preventScroll: true});
              openCalendar();
            }
          }}
        />
        <button
          ref={trigger}
          type="button"
          className="date-calendar-trigger"
          aria-label={lang === 'zh' ? `${label}，打开日历` : `${label}, open calendar`}
          aria-haspopup="dialog"
          aria-expanded={open}
          aria-controls={open ? panelId : undefined}
          onClick={() => {
            if (open) {
              close(false);
            } else {
              trigger.current?.focus({preventScroll: true});
              openCalendar();
            }
          }}
          onKeyDown={(event) => {
            if (event.key === 'Escape' && open) {
              event.preventDefault();
              event.stopPropagation();
              close(true);
            }
          }}
        >
          <CalendarIcon size={16} aria-hidden="true" />
        </button>
      </div>
      {problem && (
        <p id={errorId} className="date-field-error">
          {problem}
        </p>
      )}
      {open && (
        <FieldPanel anchor={row} id={panelId} role="dialog" label={label} onClose={close}>
          <MonthCalendar
            lang={lang}
            month={month}
            selected={value || null}
            min={min}
            max={max}
            onSelect={choose}
            onMonth={setMonth}
          />
          <div className="calendar-footer">
            <button
              type="button"
              className="text-button"
              disabled={!value}
              onClick={() => choose('')}
            >
              {t('清除日期', 'Clear date')}
            </button>
            <button
              type="button"
              className="text-button"
              disabled={!inRange(today, min, max)}
              onClick={() => choose(today)}
            >
              {t('今天', 'Today')}
            </button>
          </div>
        </FieldPanel>
      )}
    </div>
  );
}
