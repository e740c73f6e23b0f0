// The root component: it makes the App's areas once (app/services.js), runs their effects, and
// draws the whole window (sidebar, top bar, the main area of the current view, footer and the
// overlays). Each part reads what it draws of the shared state itself (app/AppContext.jsx).
import {useEffect, useMemo, useState} from 'react';
import {useContextMenuGuard} from './app/actions.js';
import {AppContext, useAppState, useServices, useText} from './app/AppContext.jsx';
import {useCatalogEffects} from './app/catalog.js';
import {useDropEvents} from './app/drops.js';
import {useGlobalKeys, useToastTimer} from './app/frame.js';
import {useFullSearchEffects} from './app/fullSearch.js';
import {NotesContext} from './app/NotesContext.js';
import {Overlays} from './app/overlays.jsx';
import {useRowDragEvents} from './app/rowDrag.js';
import {createServices} from './app/services.js';
import {useExitGuard} from './app/useExitGuard.js';
import {useScratchNotes} from './app/useScratchNotes.js';
import {useUpdateEvents} from './app/updates.js';
import {VIEWS, viewText} from './app/views.js';
import {inShell} from './bridge/transport.js';
import {currentPageClient} from './client/commands.js';
import {catalogTerms} from './components/folderGuide.js';
import {ExitNotice} from './notes/HomeWidgets.jsx';
import {QuickSearchArea} from './quick/QuickSearchArea.jsx';
import {ErrorBanner, Footer, PreviewNotice} from './shell/Notices.jsx';
import {PageHeading} from './shell/PageHeading.jsx';
import {Sidebar} from './shell/Sidebar.jsx';
import {TopBar} from './shell/TopBar.jsx';
import {useEntrance} from './shell/useEntrance.js';

function MainArea({entry}) {
  const services = useServices();
  const {shell, actions, catalog, frame, navigation} = services;
  const {attach: attachMain, main: mainOf} = frame;
  const {t, lang} = useText();
  const nav = useAppState((state) => state.nav);
  const overview = useAppState((state) => state.overview);
  const page = useAppState((state) => state.page);
  const loading = useAppState((state) => state.loading);
  const heldHeight = useAppState((state) => state.heldHeight);
  const banner = useAppState((state) => state.banner);
  const formOpen = useAppState((state) => state.actionForm !== null);
  const busy = useAppState((state) => state.busy);
  const query = useAppState((state) => state.search.committed.query);
  useEntrance(mainOf, nav.navCounter, catalog.forgetHeldHeight);

  const workspace = overview?.workspaces.find((candidate) => candidate.id === nav.workspaceId);
  const terms = {t, workspaceName: workspace?.name ?? null, query};
  const heading = entry.heading && {
    eyebrow: viewText(entry.heading.eyebrow, terms),
    title: viewText(entry.heading.title, terms),
    subtitle: viewText(entry.heading.subtitle, terms),
    actions: entry.heading.actions,
  };
  const itemsShown = Boolean(page && page.items.length > 0);
  const firstUseHome =
    nav.view === 'home' &&
    shell &&
    Boolean(overview) &&
    !catalogTerms(overview).hasLocations &&
    !itemsShown &&
    overview.workspaces.length === 0;
  const holdHeight = loading && !page && heldHeight !== null;
  const Content = entry.content;
  return (
    <main
      ref={attachMain}
      className={entry.mainClass}
      data-workspace-id={nav.view === 'workspace' ? nav.workspaceId : undefined}
      style={holdHeight ? {minHeight: heldHeight} : undefined}
    >
      {heading && (
        <PageHeading
          t={t}
          heading={heading}
          disabled={!shell || busy}
          quietCreate={firstUseHome}
          onAddLink={() => actions.setActionForm({kind: 'web'})}
          onNewWorkspace={() => actions.setActionForm({kind: 'workspace'})}
        />
      )}
      {!shell && <PreviewNotice t={t} />}
      {banner && !formOpen && (
        <ErrorBanner
          t={t}
          lang={lang}
          banner={banner}
          onDismiss={() => navigation.dismissBanner()}
        />
      )}
      <ExitNotice />
      {Content && <Content />}
    </main>
  );
}

function Window() {
  const {shell, actions, navigation} = useServices();
  const {t, lang} = useText();
  const nav = useAppState((state) => state.nav);
  const overview = useAppState((state) => state.overview);
  const inert = useAppState((state) => state.update.overlay);
  const entry = VIEWS[nav.view];
  const workspace = overview?.workspaces.find((candidate) => candidate.id === nav.workspaceId);
  const place = viewText(entry.breadcrumb, {t, workspaceName: workspace?.name ?? null});
  return (
    <div className="app-shell" inert={inert || undefined}>
      <Sidebar
        t={t}
        shell={shell}
        overview={overview}
        nav={nav}
        navigate={navigation.navigate}
        onNewWorkspace={() => actions.setActionForm({kind: 'workspace'})}
        onWorkspaceMenu={actions.openContextMenu}
      />
      <div className="main-shell">
        <TopBar
          t={t}
          lang={lang}
          place={place}
          searchArea={<QuickSearchArea />}
          onToggleLanguage={navigation.toggleLanguage}
        />
        <MainArea entry={entry} />
        <Footer t={t} />
      </div>
    </div>
  );
}

export default function App({initialView = 'home'}) {
  const [services] = useState(() =>
    createServices({shell: inShell(), client: currentPageClient(), initialView}),
  );
  const {shell, commands} = services;
  useFullSearchEffects(services);
  useCatalogEffects(services);
  const notes = useScratchNotes({shell, commands});
  const {flushNotes} = notes;
  useEffect(() => services.notes.register(flushNotes), [services, flushNotes]);
  const exit = useExitGuard({shell, notes});
  useDropEvents(services);
  useUpdateEvents(services);
  useContextMenuGuard(services);
  useRowDragEvents(services);
  useToastTimer(services);
  useGlobalKeys(services);
  const notesArea = useMemo(() => ({notes, exit}), [notes, exit]);
  return (
    <AppContext.Provider value={services}>
      <NotesContext.Provider value={notesArea}>
        <Window />
        <Overlays />
      </NotesContext.Provider>
    </AppContext.Provider>
  );
}
