// The quick search dialog's panel: kinds on the left; scope, folder guide, result groups, "View
// all results" and the key hints on the right.
import {useEffect} from 'react';
import {errorText} from '../client/errors.js';
import {formatListTime, formatSize} from '../components/format.js';
import {FolderIcon, SearchIcon, SpinnerIcon} from '../components/icons.js';
import {MatchHighlight} from '../components/MatchHighlight.jsx';
import {ResourceIcon} from '../components/ResourceIcon.jsx';
import {LocationText} from '../resources/LocationText.jsx';

const KINDS = [
  ['all', '全部结果', 'All results'],
  ['file', '文件', 'Files'],
  ['web', '网页', 'Links'],
  ['workspace', '工作区', 'Workspaces'],
];

// The groups in the order they are shown, with the held index of each result.
const GROUPS = KINDS.filter(([kind]) => kind !== 'all');

export function resultGroups(results) {
  return GROUPS.map(([kind, zh, en]) => ({
    kind,
    name: [zh, en],
    entries: results.map((item, index) => ({item, index})).filter(({item}) => item.kind === kind),
  })).filter((group) => group.entries.length > 0);
}

function inWorkspace(item, workspace) {
  return Boolean(workspace) && (item.workspace_ids ?? []).includes(workspace);
}

function Option({
  item,
  index,
  t,
  lang,
  query,
  highlightIndex,
  disabled,
  addIntent,
  workspace,
  onActive,
  onActivate,
}) {
  const added = addIntent && inWorkspace(item, workspace);
  const isWorkspace = item.kind === 'workspace';
  let action = t('打开', 'Open');
  if (added) {
    action = t('已加入', 'Added');
  } else if (addIntent) {
    action = t('加入', 'Add');
  }
  const highlighted = index === highlightIndex;
  return (
    <button
      type="button"
      id={`search-result-${index}`}
      role="option"
      aria-selected={highlighted}
      className={`search-result${highlighted ? ' highlighted' : ''}`}
      disabled={disabled || added}
      tabIndex={-1}
      onMouseEnter={() => onActive(index)}
      onClick={() => onActivate(item)}
    >
      <ResourceIcon item={item} />
      <span className="search-result-text">
        <span className="search-result-name">
          <MatchHighlight text={item.name} query={query} enabled={item.match_field === 'name'} />
        </span>
        <small className="search-result-location" title={item.location || undefined}>
          {item.kind === 'file' && <FolderIcon size={12} aria-hidden="true" />}
          <span>
            {isWorkspace ? (
              t('工作区', 'Workspace')
            ) : (
              <LocationText item={item} text={item.location} kept={2} query={query} />
            )}
          </span>
        </small>
      </span>
      {!isWorkspace && (
        <span className="search-result-meta">
          <time dateTime={new Date(item.modified_at).toISOString()}>
            {formatListTime(item.modified_at, lang)}
          </time>
          <small>{formatSize(item)}</small>
        </span>
      )}
      <span className="search-result-action">{action}</span>
    </button>
  );
}

function ResultList(props) {
  const {
    t,
    lang,
    query,
    searching,
    busy,
    results,
    hasLocations,
    folderReading,
    addIntent,
    workspace,
    onActive,
    onActivate,
  } = props;
  if (query.trim() === '') {
    return (
      <div className="search-prompt">
        <SearchIcon size={22} aria-hidden="true" />
        <strong>{t('输入名称或路径', 'Search by name or path')}</strong>
        <span>
          {hasLocations
            ? t(
                '查找已授权文件、已存网页与工作区',
                'Find authorized files, saved links and workspaces',
              )
            : t('也可以搜索已存网页和工作区。', 'You can search saved links and workspaces.')}
        </span>
      </div>
    );
  }
  if (searching) {
    return (
      <div className="search-prompt" role="status">
        <SpinnerIcon size={22} className="spin" aria-hidden="true" />
        <span>{t('正在搜索…', 'Searching…')}</span>
      </div>
    );
  }
  if (results.length === 0) {
    return folderReading ? null : (
      <div className="search-prompt">
        <strong>{t('没有匹配资料', 'No matching resources')}</strong>
        <span>{t('试试更短的名称。', 'Try a shorter name.')}</span>
      </div>
    );
  }
  return resultGroups(results).map((group) => (
    <div
      key={group.kind}
      id={`search-group-${group.kind}`}
      role="group"
      className="search-group"
      aria-label={t(...group.name)}
    >
      <h3>
        {t(...group.name)} <small>{group.entries.length}</small>
      </h3>
      {group.entries.map(({item, index}) => (
        <Option
          key={`${item.kind}:${item.id}`}
          item={item}
          index={index}
          t={t}
          lang={lang}
          query={query}
          highlightIndex={props.highlighted}
          disabled={searching || busy}
          addIntent={addIntent}
          workspace={workspace}
          onActive={onActive}
          onActivate={onActivate}
        />
      ))}
    </div>
  ));
}

export function QuickSearchPanel(props) {
  const {
    lang,
    kind,
    onKind,
    onClose,
    t,
    searching,
    results,
    scope,
    workspace,
    workspaceName,
    addIntent,
    scanning,
    folderGuide,
    folderError,
    onScope,
    onActive,
    onAllResults,
  } = props;
  const highlightedIndex = props.highlighted;

  useEffect(() => {
    if (highlightedIndex >= 0) {
      document
        .getElementById(`search-result-${highlightedIndex}`)
        ?.scrollIntoView?.({block: 'nearest'});
    }
  }, [highlightedIndex]);

  const groups = searching ? [] : resultGroups(results);
  function jump(group) {
    onActive(group.entries[0].index);
    document.getElementById(`search-group-${group.kind}`)?.scrollIntoView?.({block: 'start'});
  }

  return (
    <div className="search-panel">
      <div className="quick-sidebar">
        <h2>{t('资料类型', 'Resource types')}</h2>
        {KINDS.map(([value, zh, en]) => (
          <button
            key={value}
            type="button"
            className={kind === value ? 'on' : undefined}
            aria-pressed={kind === value}
            onClick={() => onKind(value)}
          >
            {t(zh, en)}
          </button>
        ))}
        <p className="quick-sidebar-note">
          {t('搜索已授权的本地资料', 'Search authorized local resources')}
        </p>
        <button type="button" className="text-button" onClick={onClose}>
          {t('关闭搜索', 'Close search')}
        </button>
      </div>
      <div className="quick-content">
        <div className="search-scope">
          <span className="search-scope-label">
            {addIntent
              ? t('添加到：', 'Add to: ') + (workspaceName ?? '')
              : t('搜索范围', 'Search scope')}
          </span>
          <button
            type="button"
            className={scope === 'all' ? 'chip on' : 'chip'}
            aria-pressed={scope === 'all'}
            onClick={() => onScope('all')}
          >
            {addIntent
              ? t('全部已授权文件', 'All authorized files')
              : t('全部资料', 'All resources')}
          </button>
          {workspace && !addIntent && (
            <button
              type="button"
              className={scope === 'current' ? 'chip on' : 'chip'}
              aria-pressed={scope === 'current'}
              onClick={() => onScope('current')}
            >
              {t('当前工作区', 'This workspace')}
            </button>
          )}
        </div>
        {folderError && (
          <p className="form-error folder-picker-error" role="alert">
            {errorText(folderError.cause, lang)}
          </p>
        )}
        {folderGuide}
        {groups.length > 1 && (
          <div
            className="search-group-jumps"
            role="group"
            aria-label={t('结果分类', 'Result groups')}
          >
            {groups.map((group) => {
              const name = t(...group.name);
              return (
                <button
                  key={group.kind}
                  type="button"
                  className="chip"
                  aria-label={lang === 'zh' ? `跳到${name}结果` : `Jump to ${name} results`}
                  onMouseDown={(event) => event.preventDefault()}
                  onClick={() => jump(group)}
                >
                  {name} <small>{group.entries.length}</small>
                </button>
              );
            })}
          </div>
        )}
        <div
          id="search-results"
          role="listbox"
          aria-label={t('搜索结果', 'Search results')}
          aria-busy={searching}
          className="search-results"
        >
          <ResultList {...props} />
        </div>
        {onAllResults && (
          <button type="button" className="text-button search-all-results" onClick={onAllResults}>
            {t('查看全部搜索结果', 'View all results')}
          </button>
        )}
        <div className="search-footer">
          <span>
            <kbd>↑</kbd>
            <kbd>↓</kbd> {t('选择', 'Select')}
          </span>
          <span>
            <kbd>↵</kbd> {addIntent ? t('加入', 'Add') : t('打开', 'Open')}
          </span>
          <span>
            <kbd>Esc</kbd> {t('返回', 'Close')}
          </span>
          <span className="search-footer-scope">
            {scanning ? t('索引中', 'Indexing') : t('已授权范围', 'Authorized scope')}
          </span>
        </div>
      </div>
    </div>
  );
}
