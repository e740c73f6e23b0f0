import {FolderOpenIcon, SpinnerIcon} from './icons.js';
import {LocationSuggestions} from './LocationSuggestions.jsx';

// The title and detail of an empty list, as [zh, en] pairs: the first row that applies.
export function emptyStateText({loading, view, mode, kind, hasLocations}) {
  const workspace = view === 'workspace';
  const projectDetail = [
    '从已授权位置查找文件，或添加与这件工作有关的网页。',
    'Find files in managed locations, or save a link for this project.',
  ];
  if (loading) {
    return [
      ['正在读取资料', 'Loading resources'],
      ['正在读取已授权的资料。', 'Reading authorized resources.'],
    ];
  }
  if (view === 'search-empty') {
    return [
      ['输入名称或路径', 'Search by name or path'],
      ['输入文件名、网页标题或工作区名称。', 'Enter a file name, link title or workspace name.'],
    ];
  }
  if (view === 'search') {
    return [
      ['没有匹配的资料', 'No matching resources'],
      ['试试更短的名称，或调整筛选。', 'Try a shorter name or adjust your filters.'],
    ];
  }
  if (workspace && kind === 'web') {
    return [
      ['此分类下暂无资料', 'No resources in this category'],
      ['添加与这件工作有关的网页。', 'Save a link related to this project.'],
    ];
  }
  if (workspace && kind === 'file') {
    return [['此分类下暂无资料', 'No resources in this category'], projectDetail];
  }
  if (workspace) {
    return [['这个工作区还没有资料', 'No resources here yet'], projectDetail];
  }
  if (mode === 'favorites') {
    return [
      ['还没有收藏的资料', 'No favorites yet'],
      ['点击资料旁的星标，把常用资料留在这里。', 'Star a resource to keep it close at hand.'],
    ];
  }
  if (mode === 'recent') {
    return [
      ['还没有打开记录', 'No opened resources yet'],
      [
        '通过 FernCrest 打开的资料会显示在这里。',
        'Resources opened through FernCrest appear here.',
      ],
    ];
  }
  if (hasLocations) {
    return [
      ['这里暂时没有资料', 'No resources yet'],
      [
        '扫描期间资料会逐步出现，也可以添加其他管理位置。',
        'Resources appear as scanning progresses. You can also add another location.',
      ],
    ];
  }
  return [
    ['文件原地不动，多一个更容易找的入口', 'Your files stay in place. Finding them gets easier.'],
    [
      '选择一个现有文件夹，即可查找资料，无需先整理或移动文件。',
      'Choose an existing folder to find resources. No organizing or moving required.',
    ],
  ];
}

function Actions({t, view, mode, kind, hasLocations, disabled, onLocation, onAdd, onWeb}) {
  if (view === 'workspace') {
    return (
      <div className="empty-actions">
        {kind !== 'web' && (
          <button type="button" className="button primary" disabled={disabled} onClick={onAdd}>
            {t('添加文件', 'Add files')}
          </button>
        )}
        {kind !== 'file' && (
          <button type="button" className="button" disabled={disabled} onClick={onWeb}>
            {t('添加网页', 'Add link')}
          </button>
        )}
      </div>
    );
  }
  const offerLocation = !hasLocations || (mode !== 'favorites' && mode !== 'recent');
  return (
    <>
      {offerLocation && (
        <div className="empty-actions">
          <button
            type="button"
            className="button primary"
            disabled={disabled}
            onClick={() => onLocation()}
          >
            {t('添加管理位置', 'Add location')}
          </button>
        </div>
      )}
      {!hasLocations && (
        <>
          <LocationSuggestions t={t} disabled={disabled} onSelect={(key) => onLocation(key)} />
          <ul className="onboarding-notes">
            <li>{t('仅扫描所选位置', 'Only selected locations')}</li>
            <li>{t('支持文件与网页', 'Files and links together')}</li>
            <li>{t('本地存储，无需登录', 'Local, no account needed')}</li>
          </ul>
        </>
      )}
    </>
  );
}

// The placeholder of an empty list: loading, nothing found, or an invitation to add something.
export function EmptyState({
  t,
  loading,
  view,
  mode,
  kind,
  hasLocations,
  disabled,
  onLocation,
  onAdd,
  onWeb,
  onManage,
}) {
  const [title, detail] = emptyStateText({loading, view, mode, kind, hasLocations});
  const firstUse = !hasLocations && view !== 'workspace';
  const searching = String(view).startsWith('search');
  return (
    <div
      className={`empty-state${firstUse ? ' first-use' : ''}`}
      role={loading ? 'status' : undefined}
      aria-busy={loading || undefined}
    >
      <span className={`empty-symbol${loading ? ' loading' : ''}`} aria-hidden="true">
        {loading ? <SpinnerIcon size={28} className="spin" /> : <FolderOpenIcon size={28} />}
      </span>
      <h3>{t(...title)}</h3>
      <p>{t(...detail)}</p>
      {!loading && !searching && (
        <Actions
          t={t}
          view={view}
          mode={mode}
          kind={kind}
          hasLocations={hasLocations}
          disabled={disabled}
          onLocation={onLocation}
          onAdd={onAdd}
          onWeb={onWeb}
        />
      )}
      {!loading && view === 'search' && onManage && (
        <button type="button" className="text-button" disabled={disabled} onClick={onManage}>
          {t('管理位置', 'Manage locations')}
        </button>
      )}
    </div>
  );
}
