// The heading of a view: eyebrow, title, subtitle and the two creating buttons.
export function PageHeading({t, heading, disabled, quietCreate, onAddLink, onNewWorkspace}) {
  return (
    <div className="page-title">
      <div className="page-title-text">
        <p className="eyebrow">{heading.eyebrow}</p>
        <h1>{heading.title}</h1>
        {heading.subtitle && <p className="subtitle">{heading.subtitle}</p>}
      </div>
      {heading.actions && (
        <div className="page-title-actions">
          <button type="button" className="button" disabled={disabled} onClick={onAddLink}>
            {t('添加网页', 'Add link')}
          </button>
          <button
            type="button"
            className={quietCreate ? 'button' : 'button primary'}
            disabled={disabled}
            onClick={onNewWorkspace}
          >
            {t('新建工作区', 'New workspace')}
          </button>
        </div>
      )}
    </div>
  );
}
