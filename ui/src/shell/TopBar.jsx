// The top bar: where the user is, the search area and the language switch.
export function TopBar({t, lang, place, searchArea, onToggleLanguage}) {
  return (
    <header className="topbar">
      <div className="breadcrumb">
        <span>{t('个人工作台', 'Personal workbench')}</span>
        <span className="breadcrumb-separator" aria-hidden="true">
          /
        </span>
        <span className="breadcrumb-current">{place}</span>
      </div>
      <div className="topbar-search">{searchArea}</div>
      <button
        type="button"
        className="language-button"
        lang={lang === 'zh' ? 'en' : 'zh'}
        onClick={onToggleLanguage}
      >
        {lang === 'zh' ? 'EN' : '中文'}
      </button>
    </header>
  );
}
