// The full search's date and path filters: two date fields that bound each other, a path or
// web-address prefix, and "Clear filters".
import {DateField} from '../calendar/DateField.jsx';

export function SearchFilterBar({t, lang, value, onChange, onCompositionStart, onCompositionEnd}) {
  const empty = value.from === '' && value.to === '' && value.path === '';
  return (
    <div className="search-filter-bar">
      <DateField
        label={t('修改日期，从', 'Modified, from')}
        value={value.from}
        lang={lang}
        max={value.to || undefined}
        onChange={(from) => onChange({...value, from})}
      />
      <DateField
        label={t('至', 'Through')}
        value={value.to}
        lang={lang}
        min={value.from || undefined}
        onChange={(to) => onChange({...value, to})}
      />
      <label className="path-filter">
        <span className="field-label">{t('路径或网址前缀', 'Path or URL prefix')}</span>
        <input
          type="text"
          autoComplete="off"
          spellCheck={false}
          value={value.path}
          placeholder={`${t('例如 /资料/ 或 ', 'e.g. /Documents/ or ')}https://`}
          onChange={(event) => onChange({...value, path: event.target.value})}
          onCompositionStart={onCompositionStart}
          onCompositionEnd={onCompositionEnd}
        />
      </label>
      <button
        type="button"
        className="text-button clear-filters"
        disabled={empty}
        onClick={() => onChange({from: '', to: '', path: ''})}
      >
        {t('清除筛选', 'Clear filters')}
      </button>
    </div>
  );
}
