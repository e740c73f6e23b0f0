// A row of tabs of which one is on: `tabs` are [value, zh, en] triples.
export function FilterTabs({t, label, tabs, value, onChange}) {
  return (
    <div className="filter-tabs" role="group" aria-label={label}>
      {tabs.map(([tab, zh, en]) => (
        <button key={tab} type="button" className={value === tab ? 'on' : undefined}
          aria-pressed={value === tab} onClick={() => onChange(tab)}>
          {t(zh, en)}
        </button>
      ))}
    </div>
  );
}
