// The full search view: the return bar, the filter column (query, kinds, sort, workspace scope,
// dates and path) and the results with their folder guide and "Load more".
import {useEffect} from 'react';
import {useAppState, useServices, useText} from '../app/AppContext.jsx';
import {ChoiceField} from '../components/ChoiceField.jsx';
import {
  ArrowLeftIcon,
  CheckIcon,
  FolderIcon,
  GlobeIcon,
  LayersIcon,
  PlainDocumentIcon,
} from '../components/icons.js';
import {usePlaceGuide} from '../library/PlaceGuide.jsx';
import {ResourcesSection} from '../library/ResourcesSection.jsx';
import {SearchFilterBar} from './SearchFilterBar.jsx';

const KINDS = [
  ['all', '全部', 'All', LayersIcon],
  ['file', '文件', 'Files', PlainDocumentIcon],
  ['web', '网页', 'Links', GlobeIcon],
  ['workspace', '工作区', 'Workspaces', FolderIcon],
];

const SORT_OPTIONS = [
  ['relevance', '相关性', 'Relevance'],
  ['name', '名称', 'Name'],
  ['modified', '最近修改', 'Recently modified'],
];

const RETURN_LABELS = {
  home: ['返回个人工作台', 'Back to personal workbench'],
  favorites: ['返回收藏', 'Back to favorites'],
  activity: ['返回动态', 'Back to activity'],
  settings: ['返回设置', 'Back to settings'],
};

// The label of the return bar's button for a return target.
export function returnLabel(target, overview, t) {
  if (target.view === 'workspace') {
    const listed = overview?.workspaces.find((workspace) => workspace.id === target.workspace);
    if (overview && !listed) {
      return t('返回工作区列表', 'Back to workspaces');
    }
    return t('返回：', 'Back to ') + (listed ? listed.name : t('工作区', 'Workspace'));
  }
  const pair = RETURN_LABELS[target.view];
  return pair ? t(...pair) : t('返回工作区列表', 'Back to workspaces');
}

// The options of the workspace scope: all resources, the current workspace, then the others.
export function scopeOptions(overview, currentId, t) {
  const workspaces = overview ? overview.workspaces : [];
  const current = workspaces.find((workspace) => workspace.id === currentId);
  const options = [{value: 'all', label: t('全部资料', 'All resources')}];
  if (current) {
    options.push({value: 'current', label: current.name});
  }
  for (const workspace of workspaces) {
    if (workspace !== current) {
      options.push({value: workspace.id, label: workspace.name});
    }
  }
  return options;
}

function Filters() {
  const {shell, search} = useServices();
  const {t, lang} = useText();
  const nav = useAppState((state) => state.nav);
  const overview = useAppState((state) => state.overview);
  const criteria = useAppState((state) => state.search);
  const {attachQueryField, focusQueryField, fieldHandlers} = search;
  // Arriving in the view (from the sidebar or "View all results") puts the focus into its field.
  useEffect(() => {
    focusQueryField();
  }, [nav.navCounter, focusQueryField]);
  return (
    <aside className="full-search-filters" aria-labelledby="full-search-filters-heading">
      <h2 id="full-search-filters-heading">{t('筛选条件', 'Search filters')}</h2>
      <label className="full-search-query">
        <span className="field-label">{t('搜索名称或路径', 'Name or path')}</span>
        <input
          ref={attachQueryField}
          type="search"
          autoComplete="off"
          spellCheck={false}
          aria-label={t('完整搜索词', 'Full search query')}
          value={criteria.typed}
          disabled={!shell}
          onChange={(event) => fieldHandlers.onQueryChange(event.target.value)}
          onKeyDown={fieldHandlers.onQueryKeyDown}
          onCompositionStart={fieldHandlers.onQueryCompositionStart}
          onCompositionEnd={fieldHandlers.onQueryCompositionEnd}
        />
      </label>
      <div
        className="search-type-filters"
        role="group"
        aria-label={t('资料类型', 'Resource types')}
      >
        {KINDS.map(([kind, zh, en, Icon]) => (
          <button
            key={kind}
            type="button"
            className={nav.kind === kind ? 'on' : undefined}
            aria-pressed={nav.kind === kind}
            onClick={() => search.chooseKind(kind)}
          >
            <CheckIcon size={14} className="type-check" aria-hidden="true" />
            <Icon size={15} aria-hidden="true" />
            <span>{t(zh, en)}</span>
          </button>
        ))}
      </div>
      <ChoiceField
        label={t('搜索排序', 'Search sort')}
        value={criteria.sort}
        options={SORT_OPTIONS.map(([value, zh, en]) => ({value, label: t(zh, en)}))}
        onChange={search.chooseSort}
      />
      <ChoiceField
        label={t('工作区范围', 'Workspace scope')}
        value={criteria.scope}
        options={scopeOptions(overview, nav.workspaceId, t)}
        onChange={search.chooseScope}
      />
      <SearchFilterBar
        t={t}
        lang={lang}
        value={criteria.filter}
        onChange={search.changeFilter}
        onCompositionStart={fieldHandlers.onCompositionStart}
        onCompositionEnd={fieldHandlers.onCompositionEnd}
      />
    </aside>
  );
}

export function SearchView() {
  const {navigation} = useServices();
  const {t} = useText();
  const kind = useAppState((state) => state.nav.kind);
  const overview = useAppState((state) => state.overview);
  const criteria = useAppState((state) => state.search);
  const target = criteria.returnTarget;
  const guided = criteria.scope === 'all' && (kind === 'all' || kind === 'file');
  const placeGuide = usePlaceGuide('full');
  const guide = guided ? placeGuide : null;
  const blank = criteria.committed.query.trim() === '';
  return (
    <>
      {target && (
        <div className="search-return-bar">
          <button type="button" className="text-button" onClick={navigation.returnFromSearch}>
            <ArrowLeftIcon size={15} aria-hidden="true" />
            {returnLabel(target, overview, t)}
          </button>
        </div>
      )}
      <div className="full-search-layout">
        <Filters />
        <ResourcesSection
          guide={guide?.element ?? null}
          guideReading={Boolean(guide?.reading)}
          viewKey={blank ? 'search-empty' : 'search'}
        />
      </div>
    </>
  );
}
