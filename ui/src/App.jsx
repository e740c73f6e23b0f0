// The root component: it holds the state of the interface and draws the whole window (sidebar,
// top bar, the main area of the current view, footer and the overlays). The quick search keeps
// its own state in the top bar's search area; the window holds only whether it is open.
import {useMemo, useRef, useState} from 'react';
import {OVERLAYS} from './app/overlays.jsx';
import {useActions} from './app/useActions.js';
import {useCatalog} from './app/useCatalog.js';
import {useDrops} from './app/useDrops.js';
import {useExitGuard} from './app/useExitGuard.js';
import {useFullSearch} from './app/useFullSearch.js';
import {useGlobalKeys} from './app/useGlobalKeys.js';
import {useRowDrag} from './app/useRowDrag.js';
import {useScratchNotes} from './app/useScratchNotes.js';
import {useUpdates} from './app/useUpdates.js';
import {VIEWS, viewText} from './app/views.js';
import {inShell} from './bridge/transport.js';
import {pageCacheKey} from './client/catalogState.js';
import {currentPageClient} from './client/commands.js';
import {catalogTerms, folderGuideFor} from './components/folderGuide.js';
import {FolderGuide} from './components/FolderGuide.jsx';
import {textChooser} from './i18n.js';
import {ExitNotice, HomeWidgets} from './notes/HomeWidgets.jsx';
import {QuickSearchArea} from './quick/QuickSearchArea.jsx';
import {ErrorBanner, Footer, PreviewNotice} from './shell/Notices.jsx';
import {PageHeading} from './shell/PageHeading.jsx';
import {Sidebar} from './shell/Sidebar.jsx';
import {TopBar} from './shell/TopBar.jsx';
import {useEntrance} from './shell/useEntrance.js';
import {useToast} from './shell/useToast.js';
import {ActivityTimeline} from './timeline/ActivityTimeline.jsx';

const FIRST_NAVIGATION = {workspaceId: null, mode: 'modified', kind: 'all', navCounter: 0};

export default function App({initialView = 'home'}) {
  const [shell] = useState(inShell);
  const [client] = useState(currentPageClient);
  const {commands} = client;
  const [lang, setLang] = useState('zh');
  const t = useMemo(() => textChooser(lang), [lang]);
  const [nav, setNav] = useState(() => ({...FIRST_NAVIGATION, view: initialView}));
  const [selection, setSelection] = useState(() => new Set());
  const [toast, showToast] = useToast();
  const [quickOpen, setQuickOpen] = useState(false);
  const [reveal, setReveal] = useState(null);
  const mainRef = useRef(null);
  const actionRunning = useRef(false);
  const installStarting = useRef(false);
  const compositionEnd = useRef(0);
  const closeMenu = useRef(null);
  const catalogRef = useRef(null);
  const actionsRef = useRef(null);
  const quickRef = useRef(null);
  const exitGuard = useRef(null);
  const entry = VIEWS[nav.view];

  const search = useFullSearch({
    shell,
    nav,
    setNav,
    client,
    catalogRef,
    setSelection,
    showToast,
    compositionEnd,
  });
  const catalog = useCatalog({
    shell,
    commands,
    nav,
    listSource: entry.list,
    listInputs: search.loadInputs,
    listContextExtras: {search: search.context},
    setSelection,
    actionRunning,
    mainRef,
    onReset: () => {
      closeMenu.current?.(false);
      quickRef.current?.dropResults();
    },
  });
  catalogRef.current = catalog;
  const {overview, page, loading, banner, setBanner} = catalog;

  const notes = useScratchNotes({shell, commands});
  exitGuard.current = notes.flushNotes;
  const exit = useExitGuard({shell, notes});

  // The context menu's scope, and that of the list's scroll position.
  const menuScope = JSON.stringify([
    nav.navCounter,
    nav.view,
    nav.workspaceId,
    nav.kind,
    nav.mode,
    ...search.scopeParts,
  ]);
  const listSettled = !loading && !search.inputPending;

  // The only way to change the view. Navigating to the view already shown reloads it.
  function navigate(view, workspaceId = null, mode = 'modified', kind = 'all') {
    const cached =
      view === 'workspace' && workspaceId
        ? catalog.cachedPage(pageCacheKey(workspaceId, kind, mode))
        : null;
    setBanner(null);
    catalog.advanceLoadGeneration();
    setNav((current) => ({
      view,
      workspaceId: workspaceId ?? null,
      mode,
      kind,
      navCounter: current.navCounter + 1,
    }));
    catalog.setPage(cached ?? null);
    catalog.setOffset(0);
    setSelection(new Set());
    quickRef.current?.resetForNavigation();
    search.resetForNavigation();
    if (shell && view === 'workspace') {
      catalog.setLoading(!cached);
    }
  }

  const drops = useDrops({shell, commands, lang, nav, actionsRef, catalogRef});

  const updates = useUpdates({
    shell,
    commands,
    setBanner,
    blocked: () =>
      actionRunning.current || Boolean(actionsRef.current?.actionForm) || drops.dropPreparing,
    installStarting,
    exitGuard,
    nav,
    lang,
    resume(record) {
      setLang(record.language === 'en' ? 'en' : 'zh');
      if (record.view === 'workspace' && !record.workspace_id) {
        navigate('workspaces');
      } else {
        navigate(record.view, record.workspace_id ?? null);
      }
    },
  });

  const actions = useActions({
    shell,
    lang,
    commands,
    catalog,
    nav,
    navigate,
    actionRunning,
    showToast,
    menuScope,
    menusBlocked: quickOpen || updates.overlay || drops.dropPreparing,
    listSettled,
    installStarting,
    quickRef,
  });
  closeMenu.current = actions.closeContextMenu;
  actionsRef.current = actions;

  const rowDrag = useRowDrag((ids, workspaceId) =>
    actions.submitMutation({type: 'link', workspace_id: workspaceId, resource_ids: ids}),
  );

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

  // "Load more": the next page, whose first row the list then scrolls into its box.
  function loadMore() {
    const next = entry.list?.nextOffset(catalog.listContext());
    if (next !== null && next !== undefined) {
      setReveal({from: page ? page.items.length : 0});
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

  // "View all results" of the quick search: the full search with the quick text, kind and scope.
  function openFullSearch() {
    setBanner(null);
    const quick = quickRef.current;
    search.enterFromQuickSearch({text: quick.text, kind: quick.kind, scope: quick.scope});
    quick.dismiss();
  }

  function returnFromSearch() {
    const target = search.returnTarget;
    if (!target) {
      return;
    }
    if (
      target.view === 'workspace' &&
      !(overview && overview.workspaces.some((workspace) => workspace.id === target.workspace))
    ) {
      navigate('workspaces');
    } else {
      navigate(target.view, target.workspace, target.mode, target.kind);
    }
  }

  useEntrance(mainRef, nav.navCounter, () => catalog.setHeldHeight(null));
  useGlobalKeys({
    shell,
    ignored: actions.folderDialog,
    onEscape: () => {
      if (quickOpen) {
        quickRef.current.closeQuickSearch();
      }
      if (actions.actionForm) {
        actions.closeActionForm();
      }
    },
    onQuickKey: (event) => {
      if (!shell || document.querySelector('dialog[open]')) {
        return;
      }
      event.preventDefault();
      quickRef.current.openWithShortcut();
    },
    onPressOutside: (target) => {
      if (
        quickOpen &&
        target instanceof Element &&
        !target.closest('.search-area, .quick-backdrop')
      ) {
        quickRef.current.dismiss();
      }
    },
    onStrayContextMenu: () => actions.closeContextMenu(false),
  });

  const terms = catalogTerms(overview);
  const itemsShown = Boolean(page && page.items.length > 0);

  // The folder guide of a place ("home", "full" or "quick"). From the quick search a failed pick
  // stays inside the dialog; afterwards the focus goes back to the field of the place.
  function folderGuide(place) {
    const guide = folderGuideFor(
      place,
      {shell, overview, view: nav.view, itemsShown},
      actions.pickedLocation,
    );
    if (!guide) {
      return null;
    }
    const pickOptions = {
      quick: {
        onFailed: (error) => quickRef.current.setFolderError({cause: error}),
        afterPick: () => quickRef.current.open && quickRef.current.focusField(),
      },
      full: {afterPick: () => search.queryField.current?.focus({preventScroll: true})},
    }[place];
    const onSelect = guide.rescan
      ? () => actions.rescanLocations()
      : (suggestion) => {
          quickRef.current?.setFolderError(null);
          actions.pickLocation(suggestion, pickOptions);
        };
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
    listInert: search.displayStale,
    banner,
    busy: actions.busy,
    updateBusy: actions.busy || Boolean(actions.actionForm) || drops.dropPreparing,
    toast,
    showToast,
    terms,
    selection,
    toggleSelected,
    clearSelection: () => setSelection(new Set()),
    setWorkspaceKind,
    setHomeMode,
    loadMore,
    reveal,
    retryLoading() {
      setBanner(null);
      catalog.setLoading(true);
      catalog.resetCatalog();
    },
    menuScope,
    actions,
    folderGuide,
    search,
    notes,
    exit,
    updates,
    drops,
    rowDrag,
    openFullSearch,
    returnFromSearch,
    searchQuery: nav.view === 'search' ? search.committed.query : '',
    openQuickAdd: shell ? () => quickRef.current.openAdd() : null,
    onRowDragStart: (event, ids) => {
      if (!actionRunning.current) {
        rowDrag.onStart(event, ids);
      }
    },
    homeWidgets: null,
    timeline: null,
  };
  app.homeWidgets = <HomeWidgets app={app} />;
  const quickEngine = {
    client,
    catalogRef,
    actionsRef,
    compositionEnd,
    resetCounter: catalog.resetCounter,
    refreshCounter: catalog.refreshCounter,
    open: quickOpen,
    setOpen: setQuickOpen,
    handle: quickRef,
  };
  app.timeline = (
    <ActivityTimeline
      lang={lang}
      shell={shell}
      commands={commands}
      revision={catalog.resetCounter}
      refreshRevision={catalog.refreshCounter}
      workspaces={overview ? overview.workspaces : []}
      workspacesReady={Boolean(overview)}
      onOpen={actions.activateResource}
      onReveal={actions.reveal}
      onWorkspace={(id) => navigate('workspace', id)}
    />
  );

  const firstUseHome =
    nav.view === 'home' &&
    shell &&
    Boolean(overview) &&
    !terms.hasLocations &&
    !itemsShown &&
    overview.workspaces.length === 0;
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
      <div className="app-shell" inert={updates.overlay || undefined}>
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
            searchArea={<QuickSearchArea app={app} engine={quickEngine} />}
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
            {banner && !actions.actionForm && (
              <ErrorBanner t={t} lang={lang} banner={banner} onDismiss={() => setBanner(null)} />
            )}
            <ExitNotice app={app} />
            {Content && <Content app={app} />}
          </main>
          <Footer t={t} />
        </div>
      </div>
      {OVERLAYS.map(([name, Overlay]) => (
        <Overlay key={name} app={app} />
      ))}
    </>
  );
}
