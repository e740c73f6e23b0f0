// One row of the resource list.
import {memo} from 'react';
import {formatListTime, formatSize} from '../components/format.js';
import {
  BinIcon,
  ChevronRightIcon,
  CloseIcon,
  EllipsisIcon,
  FolderOpenIcon,
  StarIcon,
} from '../components/icons.js';
import {isMenuKey} from '../components/menuAnchor.js';
import {MatchHighlight} from '../components/MatchHighlight.jsx';
import {ResourceIcon} from '../components/ResourceIcon.jsx';
import {folderOf, shownName, statusText, workspaceTags} from './rowTerms.js';
import {LocationText} from './LocationText.jsx';

function RowAction({title, name, className, disabled, onClick, children}) {
  return (
    <button
      type="button"
      className={`icon-button${className ? ` ${className}` : ''}`}
      title={title}
      aria-label={`${title} ${name}`}
      disabled={disabled}
      onClick={onClick}
    >
      {children}
    </button>
  );
}

function WorkspaceTags({tags}) {
  if (tags.length === 0) {
    return <span className="resource-workspaces" />;
  }
  const names = tags.map((tag) => tag.name);
  return (
    <span className="resource-workspaces" title={names.join(' / ')}>
      {names.slice(0, 2).map((name, index) => (
        <span className="tag" key={index}>
          {name}
        </span>
      ))}
      {names.length > 2 && <span className="tag more">+{names.length - 2}</span>}
    </span>
  );
}

function RowActions({item, name, t, busy, handlers}) {
  const isWorkspace = item.kind === 'workspace';
  const available = item.status === 'available';
  return (
    <span className="row-actions">
      {!isWorkspace && item.status !== 'permission_denied' && (
        <RowAction
          title={item.favorite ? t('取消收藏', 'Unfavorite') : t('收藏', 'Favorite')}
          name={name}
          className={item.favorite ? 'is-favorite' : ''}
          disabled={busy}
          onClick={() => handlers.onFavorite(item)}
        >
          <StarIcon size={17} aria-hidden="true" fill={item.favorite ? 'currentColor' : 'none'} />
        </RowAction>
      )}
      {isWorkspace && available && (
        <RowAction
          title={t('打开', 'Open')}
          name={name}
          disabled={busy}
          onClick={() => handlers.onOpen(item)}
        >
          <ChevronRightIcon size={17} aria-hidden="true" />
        </RowAction>
      )}
      {item.kind === 'file' && available && (
        <RowAction
          title={t('显示原始位置', 'Reveal original')}
          name={name}
          disabled={busy}
          onClick={() => handlers.onReveal(item)}
        >
          <FolderOpenIcon size={17} aria-hidden="true" />
        </RowAction>
      )}
      {item.kind === 'file' && !available && (
        <button
          type="button"
          className="button small"
          disabled={busy}
          onClick={() => handlers.onRelink(item)}
        >
          {t('重新指向', 'Relink')}
        </button>
      )}
      {item.kind === 'web' && handlers.onDeleteWeb && (
        <RowAction
          title={t('删除网页', 'Delete link')}
          name={item.name}
          disabled={busy}
          onClick={() => handlers.onDeleteWeb(item)}
        >
          <BinIcon size={17} aria-hidden="true" />
        </RowAction>
      )}
      {item.kind === 'web' && (
        <RowAction
          title={t('编辑网页', 'Edit link')}
          name={name}
          disabled={busy}
          onClick={() => handlers.onEdit(item)}
        >
          <EllipsisIcon size={17} aria-hidden="true" />
        </RowAction>
      )}
      {/* Last, at the column's right edge: the same place in every row. */}
      {!isWorkspace && handlers.onRemove && (
        <RowAction
          title={t('从本工作区移除', 'Remove from this workspace')}
          name={name}
          className="row-remove"
          disabled={busy}
          onClick={() => handlers.onRemove(item)}
        >
          <CloseIcon size={17} aria-hidden="true" />
        </RowAction>
      )}
    </span>
  );
}

function ResourceRowView({
  item,
  t,
  lang,
  query,
  workspaces,
  timeMode,
  selected,
  busy,
  handlers,
  dragIds,
}) {
  const name = shownName(item, t);
  const denied = item.status === 'permission_denied';
  const available = item.status === 'available';
  const isWorkspace = item.kind === 'workspace';
  const status = statusText(item, t);
  const location = query !== '' ? item.location : folderOf(item);
  const openMenu =
    handlers.onContextMenu && !isWorkspace && !busy
      ? (event) => handlers.onContextMenu(event, item)
      : null;
  let nameTitle = status;
  if (isWorkspace) {
    nameTitle = t('打开工作区', 'Open workspace');
  } else if (available) {
    nameTitle = t('打开原件', 'Open original');
  }
  const time =
    denied || isWorkspace
      ? '—'
      : formatListTime(timeMode === 'opened' ? item.opened_at : item.modified_at, lang);

  return (
    <div
      className={`resource-row${selected ? ' selected' : ''}`}
      role="listitem"
      onPointerDown={(event) => {
        if (!isWorkspace && handlers.onDragStart && event.button === 0) {
          handlers.onDragStart(event, dragIds(item.id));
        }
      }}
      onContextMenu={openMenu ?? undefined}
      onKeyDown={(event) => {
        if (openMenu && isMenuKey(event)) {
          openMenu(event);
        }
      }}
    >
      <div className="resource-copy">
        <input
          type="checkbox"
          aria-label={`${t('选择 ', 'Select ')}${name}`}
          checked={selected}
          disabled={busy || isWorkspace}
          onChange={() => handlers.onToggle(item.id)}
        />
        <ResourceIcon item={{...item, name}} />
        <button
          type="button"
          className="resource-name"
          disabled={busy || !available}
          aria-haspopup={openMenu ? 'menu' : undefined}
          title={nameTitle}
          onClick={(event) => {
            if (event.detail < 2) {
              handlers.onOpen(item);
            }
          }}
          onKeyDown={(event) => {
            if (event.repeat && (event.key === 'Enter' || event.key === ' ')) {
              event.preventDefault();
            }
          }}
        >
          <strong className="resource-title">
            <MatchHighlight
              text={name}
              query={query}
              enabled={!denied && item.match_field === 'name'}
            />
          </strong>
          <span className="resource-location" title={item.location}>
            {denied ? (
              t('重新授权后可访问', 'Authorize the location to access')
            ) : (
              <LocationText item={item} text={location} kept={query !== '' ? 2 : 1} query={query} />
            )}
          </span>
          {!available && <em className="resource-status">{status}</em>}
        </button>
      </div>
      <WorkspaceTags tags={workspaceTags(item, workspaces)} />
      <span className="date">{time}</span>
      <span className="resource-size">{formatSize(item)}</span>
      <RowActions item={item} name={name} t={t} busy={busy} handlers={handlers} />
    </div>
  );
}

export const ResourceRow = memo(ResourceRowView);
