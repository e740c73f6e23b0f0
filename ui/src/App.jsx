// The root component: it holds all state of the interface and draws the whole window (sidebar,
// top bar, the main area of the current view, footer and the overlays).
import {useMemo, useRef, useState} from 'react';
import {OVERLAYS} from './app/overlays.jsx';
import {useActions} from './app/useActions.js';
import {useCatalog} from './app/useCatalog.js';
import {useGlobalKeys} from './app/useGlobalKeys.js';
import {VIEWS, viewText} from './app/views.js';
import {inShell} from './bridge/transport.js';
import {pageCacheKey} from './client/catalogState.js';
import {commands} from './client/commands.js';
import {catalogTerms, folderGuideFor} from './components/folderGuide.js';
import {FolderGuide} from './components/FolderGuide.jsx';
import {textChooser} from './i18n.js';
import {ErrorBanner, Footer, PreviewNotice} from './shell/Notices.jsx';
import {PageHeading} from './shell/PageHeading.jsx';
import {Sidebar} from './shell/Sidebar.jsx';
import {TopBar} from './shell/TopBar.jsx';
import {useEntrance} from './shell/useEntrance.js';
import {useToast} from './shell/useToast.js';

const FIRST_NAVIGATION = {workspaceId: null, mode: 'modified', kind: 'all', navCounter: 0};

export default function App({initialView = 'home'}) {
  const [shell] = useState(inShell);
  const [lang, setLang] = useState('zh');
  const t = useMemo(() => textChooser(lang), [lang]);
  const [nav, setNav] = useState(() => ({...FIRST_NAVIGATION, view: initialView}));
  const [selection, setSelection] = useState(() => new Set());
  const [toast, showToast] = useToast();
  const mainRef = useRef(null);
  const actionRunning = useRef(false);
  const closeMenu = useRef(null);
  const entry = VIEWS[nav.view];

  const catalog = useCatalog({
    shell,
    commands,
    nav,
    listSource: entry.list,
    setSelection,
    actionRunning,
    mainRef,
    onReset: () => closeMenu.current?.(false),
  });
  const {overview, page, loading, banner, setBanner} = catalog;

  // The scope of a context menu and of the list's scroll position.
  const menuScope = JSON.stringify([nav.navCounter, nav.view, nav.workspaceId, nav.kind, nav.mode]);
  const listSettled = !loading;

  // The only way to change the view. Navigating to the view already shown reloads it.
  function navigate(view, workspaceId = null, mode = 'modified', kind = 'all') {
    const cached = view === 'workspace' && workspaceId ?
      catalog.cachedPage(pageCacheKey(workspaceId, kind, mode)) : null;
    setBanner(null);
    catalog.advanceLoadGeneration();
    setNav((current) => ({view, workspaceId: workspaceId ?? null, mode, kind,
      navCounter: current.navCounter + 1}));
    catalog.setPage(cached ?? null);
    catalog.setOffset(0);
    setSelection(new Set());
    if (shell && view === 'workspace') {
      catalog.setLoading(!cached);
    }
  }

  const actions = useActions({
    shell,
    lang,
    commands,
    catalog,
    nav,
    navigate,
    setSelection,
    actionRunning,
    showToast,
    menuScope,
    menusBlocked: false,
    listSettled,
  });
  closeMenu.current = actions.closeContextMenu;

  function setWorkspaceKind(kind) {
    if (kind !== nav.kind || catalog.offset > 0) {
      catalog.advanceLoadGeneration();
      const cached = catalog.cachedPage(pageCacheKey(nav.workspaceId, kind, nav.mode));
      catalog.setPage(cached ?? null);
      if (shell) {
        catalog.setLoading(!cached);
      }
    }
    setNav((current) => ({...current, kind}));
    catalog.setOffset(0);
    setSelection(new Set());
  }

  function setHomeMode(mode) {
    setNav((current) => ({...current, mode}));
    catalog.setOffset(0);
    setSelection(new Set());
  }

  function loadMore() {
    const next = entry.list?.nextOffset(catalog.listContext());
    if (next !== null && next !== undefined) {
      catalog.setOffset(next);
    }
  }

  function toggleSelected(id) {
    setSelection((selected) => {
      const next = new Set(selected);
      if (!next.delete(id)) {
        next.add(id);
      }
      return next;
    });
  }

  useEntrance(mainRef, nav.navCounter, () => catalog.setHeldHeight(null));
  useGlobalKeys({
    shell,
    ignored: actions.folderDialog,
    onEscape: () => actions.actionForm && actions.closeActionForm(),
    onStrayContextMenu: () => actions.closeContextMenu(false),
  });

  const terms = catalogTerms(overview);
  const itemsShown = Boolean(page && page.items.length > 0);

  function folderGuide(place) {
    const guide = folderGuideFor(place, {shell, overview, view: nav.view, itemsShown},
        actions.pickedLocation);
    if (!guide) {
      return null;
    }
    const onSelect = guide.rescan ? () => actions.rescanLocations() :
      (suggestion) => actions.pickLocation(suggestion);
    return (
      <FolderGuide
        title={t(...guide.title)}
        detail={guide.detail && t(...guide.detail)}
        action={guide.action && t(...guide.action)}
        disabled={actions.busy || (guide.rescan && actions.rescanning)}
        onSelect={onSelect}
        t={t}
        compact={guide.compact}
        suggestions={guide.suggestions}
        reading={guide.reading}
      />
    );
  }

  // What views and overlays see of the App.
  const app = {
    t,
    lang,
    shell,
    commands,
    nav,
    navigate,
    overview,
    page,
    loading,
    loadingFailed: shell && !overview && !loading,
    listSettled,
    banner,
    busy: actions.busy,
    toast,
    terms,
    selection,
    toggleSelected,
    clearSelection: () => setSelection(new Set()),
    setWorkspaceKind,
    setHomeMode,
    loadMore,
    retryLoading() {
      setBanner(null);
      catalog.setLoading(true);
      catalog.resetCatalog();
    },
    menuScope,
    actions,
    folderGuide,
    // Extension points of the search, quick search, drop, notes and timeline features.
    searchQuery: '',
    openQuickAdd: null,
    onRowDragStart: null,
    homeWidgets: null,
    timeline: null,
  };

  const firstUseHome = nav.view === 'home' && shell && Boolean(overview) && !terms.hasLocations &&
      !itemsShown && overview.workspaces.length === 0;
  const heading = entry.heading && {
    eyebrow: viewText(entry.heading.eyebrow, app),
    title: viewText(entry.heading.title, app),
    subtitle: viewText(entry.heading.subtitle, app),
    actions: entry.heading.actions,
  };
  const Content = entry.content;
  const holdHeight = loading && !page && catalog.heldHeight !== null;

  return (
    <>
      <div className="app-shell">
        <Sidebar
          t={t}
          shell={shell}
          overview={overview}
          nav={nav}
          navigate={navigate}
          onNewWorkspace={() => actions.setActionForm({kind: 'workspace'})}
          onWorkspaceMenu={actions.openContextMenu}
        />
        <div className="main-shell">
          <TopBar
            t={t}
            lang={lang}
            place={viewText(entry.breadcrumb, app)}
            searchArea={null}
            onToggleLanguage={() => setLang((current) => (current === 'zh' ? 'en' : 'zh'))}
          />
          <main
            ref={mainRef}
            className={entry.mainClass}
            data-workspace-id={nav.view === 'workspace' ? nav.workspaceId : undefined}
            style={holdHeight ? {minHeight: catalog.heldHeight} : undefined}
          >
            {heading && (
              <PageHeading
                t={t}
                heading={heading}
                disabled={!shell || actions.busy}
                quietCreate={firstUseHome}
                onAddLink={() => actions.setActionForm({kind: 'web'})}
                onNewWorkspace={() => actions.setActionForm({kind: 'workspace'})}
              />
            )}
            {!shell && <PreviewNotice t={t} />}
            {banner && <ErrorBanner t={t} lang={lang} banner={banner} onDismiss={() => setBanner(null)} />}
            {Content && <Content app={app} />}
          </main>
          <Footer t={t} />
        </div>
      </div>
      {OVERLAYS.map(([name, Overlay]) => <Overlay key={name} app={app} />)}
    </>
  );
}
