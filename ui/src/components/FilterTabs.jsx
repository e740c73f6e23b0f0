// A row of tabs of which one is on: `tabs` are [value, zh, en] triples. `className` names the row
// and `onClass` the tab that is on.
export function FilterTabs({
  t,
  label,
  tabs,
  value,
  onChange,
  className = 'filter-tabs',
  onClass = 'on',
}) {
  return (
    <div className={className} role="group" aria-label={label}>
      {tabs.map(([tab, zh, en]) => (
        <button
          key={tab}
          type="button"
          className={value === tab ? onClass : undefined}
          aria-pressed={value === tab}
          onClick={() => onChange(tab)}
        >
          {t(zh, en)}
        </button>
      ))}
    </div>
  );
}
