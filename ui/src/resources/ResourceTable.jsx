// The one list of resources: header with the selection bar, rows, and virtual scrolling once the
// list has held 100 items.
import {useEffect, useMemo, useRef, useState} from 'react';
import {useLatest} from '../app/useLatest.js';
import {ResourceRow} from './ResourceRow.jsx';
import {ROW_HEIGHT, VIRTUAL_FROM, visibleWindow} from './virtualWindow.js';

const HANDLERS = [
  'onToggle',
  'onOpen',
  'onFavorite',
  'onReveal',
  'onRelink',
  'onEdit',
  'onDeleteWeb',
  'onRemove',
  'onContextMenu',
  'onDragStart',
];

// The row handlers as one object that changes only when a handler appears or goes, calling the
// latest ones, so that rows whose item did not change are not drawn again (for example while the
// user types into a search field elsewhere in the window).
function useStableHandlers(given) {
  const latest = useLatest(given);
  const present = HANDLERS.filter((name) => typeof given[name] === 'function').join();
  return useMemo(
    () =>
      Object.fromEntries(
        present
          .split(',')
          .filter(Boolean)
          .map((name) => [name, (...args) => latest.current[name](...args)]),
      ),
    [present, latest],
  );
}

function Header({t, timeMode, selectionActions, selecting}) {
  return (
    <div className="resource-list-header" data-selecting={selecting ? '' : undefined}>
      <div className="table-heading" aria-hidden={selecting || undefined}>
        <span>{t('资料名称', 'Resource')}</span>
        <span className="workspace-tags-heading">{t('工作区', 'Workspaces')}</span>
        <span>{timeMode === 'opened' ? t('最近打开', 'Opened') : t('最近修改', 'Modified')}</span>
        <span className="resource-size">{t('大小', 'Size')}</span>
        <span className="actions-heading">{t('操作', 'Actions')}</span>
      </div>
      {selectionActions && (
        <div
          className="selection-bar"
          role="toolbar"
          aria-label={t('已选资料操作', 'Selected resource actions')}
          hidden={!selecting}
          inert={!selecting}
        >
          {selectionActions}
        </div>
      )}
    </div>
  );
}

// The scroll offset inside the list's box that puts row `index` at its top.
function rowOffset(box, index, virtual) {
  if (virtual) {
    return index * ROW_HEIGHT;
  }
  const row = box.querySelectorAll('.resource-row')[index];
  if (!row) {
    return box.scrollTop;
  }
  return row.getBoundingClientRect().top - box.getBoundingClientRect().top + box.scrollTop;
}

export function ResourceTable({
  query = '',
  reveal = null,
  workspaces = [],
  resetKey,
  timeMode = 'modified',
  selectionActions,
  t,
  lang,
  items,
  selected,
  busy,
  onToggle,
  onOpen,
  onFavorite,
  onReveal,
  onRelink,
  onEdit,
  onDeleteWeb,
  onRemove,
  onDragStart,
  onContextMenu,
}) {
  const viewport = useRef(null);
  const [scrollTop, setScrollTop] = useState(0);
  // Virtual as soon as the list holds 100 items, and from then on while the table is shown.
  const [wasVirtual, setVirtual] = useState(false);
  const virtual = wasVirtual || items.length >= VIRTUAL_FROM;
  if (virtual && !wasVirtual) {
    setVirtual(true);
  }

  // A new key brings the list back to its top: the drawn window at once, the box once drawn.
  const scrollKey = resetKey === undefined ? (items[0]?.id ?? null) : resetKey;
  const [keyShown, setKeyShown] = useState(scrollKey);
  if (keyShown !== scrollKey) {
    setKeyShown(scrollKey);
    setScrollTop(0);
  }
  useEffect(() => {
    if (viewport.current) {
      viewport.current.scrollTop = 0;
    }
  }, [scrollKey]);

  // `reveal` {from}: "Load more" asked for the rows from `from` on; once they are here the box
  // scrolls them to its top, so that the user sees them and not the rows already seen.
  const [revealed, setRevealed] = useState(null);
  if (reveal !== null && revealed !== reveal && items.length > reveal.from) {
    setRevealed(reveal);
    if (virtual) {
      setScrollTop(reveal.from * ROW_HEIGHT);
    }
  }
  useEffect(() => {
    const box = viewport.current;
    if (revealed !== null && box) {
      box.scrollTop = rowOffset(box, revealed.from, virtual);
    }
  }, [revealed, virtual]);

  const range = virtual
    ? visibleWindow(items.length, scrollTop)
    : {first: 0, end: items.length, before: 0, after: 0};
  const selecting = selected.size > 0;
  const handlers = useStableHandlers({
    onToggle,
    onOpen,
    onFavorite,
    onReveal,
    onRelink,
    onEdit,
    onDeleteWeb,
    onRemove,
    onContextMenu,
    onDragStart,
  });
  const selectedRef = useLatest(selected);
  const dragIds = useMemo(
    () => (id) => (selectedRef.current.has(id) ? [...selectedRef.current] : [id]),
    [selectedRef],
  );

  return (
    <div className="resource-table">
      <Header t={t} timeMode={timeMode} selectionActions={selectionActions} selecting={selecting} />
      <div
        ref={viewport}
        className={`resource-viewport${virtual ? ' virtual' : ''}`}
        role="region"
        aria-label={t('资料列表', 'Resource list')}
        tabIndex={0}
        onScroll={(event) => setScrollTop(event.currentTarget.scrollTop)}
      >
        <div role="list">
          {range.before > 0 && (
            <div className="virtual-spacer" aria-hidden="true" style={{height: range.before}} />
          )}
          {items.slice(range.first, range.end).map((item) => (
            <ResourceRow
              key={item.id}
              item={item}
              t={t}
              lang={lang}
              query={query}
              workspaces={workspaces}
              timeMode={timeMode}
              selected={selected.has(item.id)}
              busy={busy}
              handlers={handlers}
              dragIds={dragIds}
            />
          ))}
          {range.after > 0 && (
            <div className="virtual-spacer" aria-hidden="true" style={{height: range.after}} />
          )}
        </div>
      </div>
    </div>
  );
}

// The bar shown while resources are selected.
export function SelectionActions({
  t,
  count,
  busy,
  inWorkspace,
  onLink,
  onCreate,
  onTransfer,
  onRemove,
  onClear,
}) {
  return (
    <>
      <span className="selection-count">
        {count} {t('项已选择', 'selected')}
      </span>
      <button type="button" className="button small" disabled={busy} onClick={onLink}>
        {t('加入工作区', 'Add to workspace')}
      </button>
      <button type="button" className="button small" disabled={busy} onClick={onCreate}>
        {t('新建工作区并加入', 'Create workspace with selection')}
      </button>
      {inWorkspace && (
        <>
          <button type="button" className="button small" disabled={busy} onClick={onTransfer}>
            {t('移到工作区', 'Move references')}
          </button>
          <button type="button" className="button small" disabled={busy} onClick={onRemove}>
            {t('从本工作区移除', 'Remove from this workspace')}
          </button>
        </>
      )}
      <button type="button" className="text-button clear-selection" onClick={onClear}>
        {t('取消选择', 'Clear selection')}
      </button>
    </>
  );
}

export function LoadMore({t, loading, onLoadMore}) {
  return (
    <div className="load-more-row">
      <button type="button" className="button load-more" disabled={loading} onClick={onLoadMore}>
        {t('加载更多', 'Load more')}
      </button>
    </div>
  );
}
