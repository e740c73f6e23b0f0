import {useId} from 'react';
import {FolderOpenIcon} from './icons.js';
import {LocationSuggestions} from './LocationSuggestions.jsx';

// A card that invites the user to choose a folder, or tells how the chosen folder is doing.
export function FolderGuide({
  title,
  detail,
  action,
  disabled,
  onSelect,
  t,
  compact = false,
  suggestions = false,
  reading = false,
}) {
  const titleId = useId();
  return (
    <section
      className={compact ? 'folder-guide compact' : 'empty-state first-use folder-guide'}
      aria-labelledby={titleId}
    >
      {!compact && (
        <span className="empty-symbol" aria-hidden="true">
          <FolderOpenIcon size={28} />
        </span>
      )}
      <div className="folder-guide-text" role={reading ? 'status' : undefined}>
        <h3 id={titleId}>{title}</h3>
        {detail && <p>{detail}</p>}
      </div>
      {action && (
        <button
          type="button"
          className={compact ? 'button' : 'button primary'}
          disabled={disabled}
          onClick={() => onSelect()}
        >
          <FolderOpenIcon size={16} aria-hidden="true" />
          {action}
        </button>
      )}
      {suggestions && <LocationSuggestions t={t} disabled={disabled} onSelect={onSelect} />}
    </section>
  );
}
