// A single-choice field: a combobox button with a list of options in a FieldPanel.
import {useEffect, useId, useRef, useState} from 'react';
import {FieldPanel} from './FieldPanel.jsx';
import {CheckIcon, ChevronDownIcon} from './icons.js';

const TYPE_AHEAD_MS = 650;

function clamp(index, count) {
  return Math.max(0, Math.min(count - 1, index));
}

export function ChoiceField({label, value, options, onChange, placeholder, required, autoFocus}) {
  const id = useId();
  // The trigger element: the list's anchor, and where the focus returns.
  const [trigger, setTrigger] = useState(null);
  const [open, setOpen] = useState(false);
  const [active, setActive] = useState(0);
  const typed = useRef({text: '', at: 0});
  const selected = options.findIndex((option) => option.value === value);
  const listId = `${id}-list`;

  useEffect(() => {
    if (open) {
      document.getElementById(`${id}-option-${active}`)?.scrollIntoView?.({block: 'nearest'});
    }
  }, [open, active, id]);

  function close(refocus) {
    setOpen(false);
    if (refocus) {
      trigger?.focus();
    }
  }

  function choose(index) {
    onChange(options[index].value);
    close(true);
  }

  function openAt(index) {
    setActive(clamp(index, options.length));
    setOpen(true);
  }

  function onClick() {
    if (open) {
      close(false);
    } else {
      openAt(Math.max(0, selected));
      trigger?.focus();
    }
  }

  function typeAhead(event) {
    // The buffer lives only while keys follow each other within 650 ms.
    const now = Date.now();
    const text =
      now - typed.current.at < TYPE_AHEAD_MS ? typed.current.text + event.key : event.key;
    typed.current = {text, at: now};
    const wanted = text.toLocaleLowerCase();
    const match = options.findIndex((option) =>
      option.label.toLocaleLowerCase().startsWith(wanted),
    );
    if (match !== -1) {
      openAt(match);
    }
  }

  function onKeyDown(event) {
    const {key} = event;
    if (key === 'Escape' && open) {
      event.preventDefault();
      event.stopPropagation();
      close(true);
      return;
    }
    if (key === 'Tab') {
      if (open) {
        close(false);
      }
      return;
    }
    if (['ArrowDown', 'ArrowUp', 'Home', 'End'].includes(key)) {
      event.preventDefault();
      const last = options.length - 1;
      let next;
      if (key === 'Home') {
        next = 0;
      } else if (key === 'End') {
        next = last;
      } else if (open) {
        next = active + (key === 'ArrowDown' ? 1 : -1);
      } else if (key === 'ArrowUp' && selected === -1) {
        next = last;
      } else {
        next = Math.max(0, selected);
      }
      openAt(next);
      return;
    }
    if ((key === 'Enter' || key === ' ') && open) {
      event.preventDefault();
      choose(active);
      return;
    }
    // Enter on a closed field that holds a choice submits its form, as in a text field; the
    // list opens by click, Space or the arrow keys.
    const form = trigger?.form;
    if (key === 'Enter' && !open && selected >= 0 && form) {
      event.preventDefault();
      form.requestSubmit();
      return;
    }
    if (key.length === 1 && key !== ' ' && !event.ctrlKey && !event.metaKey && !event.altKey) {
      typeAhead(event);
    }
  }

  const shown = selected >= 0 ? options[selected].label : null;
  return (
    <div className="choice-field">
      <span className="field-label" id={`${id}-label`}>
        {label}
      </span>
      <button
        ref={setTrigger}
        type="button"
        role="combobox"
        className="field-trigger"
        aria-labelledby={`${id}-label`}
        aria-haspopup="listbox"
        aria-expanded={open}
        aria-controls={open ? listId : undefined}
        aria-activedescendant={open ? `${id}-option-${active}` : undefined}
        aria-required={required || undefined}
        data-field-autofocus={autoFocus ? '' : undefined}
        disabled={options.length === 0}
        onClick={onClick}
        onKeyDown={onKeyDown}
      >
        {shown !== null ? (
          <span className="field-value">{shown}</span>
        ) : (
          <span className="field-placeholder">{placeholder ?? label}</span>
        )}
        <ChevronDownIcon size={16} aria-hidden="true" />
      </button>
      {open && (
        <FieldPanel anchor={trigger} id={listId} role="listbox" label={label} onClose={close}>
          {options.map((option, index) => (
            <div
              key={option.value}
              id={`${id}-option-${index}`}
              role="option"
              className="field-option"
              aria-selected={index === selected}
              data-active={index === active ? '' : undefined}
              onMouseDown={(event) => event.preventDefault()}
              onMouseEnter={() => setActive(index)}
              onClick={() => choose(index)}
            >
              <span>{option.label}</span>
              {index === selected && <CheckIcon size={16} aria-hidden="true" />}
            </div>
          ))}
        </FieldPanel>
      )}
    </div>
  );
}
