// The contents of the library views under their page heading: home, workspaces, a workspace and
// favorites, and the frame around the activity timeline.
import {useAppState, useCatalogTerms, useServices, useText} from '../app/AppContext.jsx';
import {ClockIcon} from '../components/icons.js';
import {LocationSuggestions} from '../components/LocationSuggestions.jsx';
import {
  CatalogStatus,
  WorkspaceSection,
  WorkspaceToolbar,
  WorkspaceTray,
} from './LibraryBlocks.jsx';
import {usePlaceGuide} from './PlaceGuide.jsx';
import {ResourcesSection} from './ResourcesSection.jsx';
import {HomeWidgets} from '../notes/HomeWidgets.jsx';
import {ActivityTimeline} from '../timeline/ActivityTimeline.jsx';

export function HomeView() {
  const overview = useAppState((state) => state.overview);
  const terms = useCatalogTerms();
  const guide = usePlaceGuide('home');
  const showWorkspaces =
    Boolean(overview) && (terms.hasLocations || overview.workspaces.length > 0);
  return (
    <div className="home-layout">
      <div className="home-column">
        <CatalogStatus />
        {showWorkspaces && <WorkspaceSection home />}
        <ResourcesSection guide={guide?.element ?? null} />
      </div>
      <HomeWidgets />
    </div>
  );
}

export function WorkspacesView() {
  return <WorkspaceSection home={false} />;
}

export function WorkspaceView() {
  const workspace = useAppState((state) =>
    state.overview?.workspaces.find((candidate) => candidate.id === state.nav.workspaceId),
  );
  return (
    <>
      <WorkspaceTray />
      <WorkspaceToolbar workspace={workspace} />
      <ResourcesSection />
    </>
  );
}

export function FavoritesView() {
  return (
    <>
      <CatalogStatus />
      <WorkspaceTray />
      <ResourcesSection />
    </>
  );
}

// Above the timeline, until a first location exists: an invitation to add one.
export function FirstLocationBanner() {
  const {actions, commands} = useServices();
  const {t, lang} = useText();
  const busy = useAppState((state) => state.busy);
  const pick = (suggestion) => actions.runAction(() => commands.pickRoot(lang, suggestion ?? null));
  return (
    <section
      className="first-location-banner"
      aria-label={t(
        '从一个文件夹开始，找回工作的线索。',
        'Start with a folder. Find your way back.',
      )}
    >
      <div>
        <h2>
          {t('从一个文件夹开始，找回工作的线索。', 'Start with a folder. Find your way back.')}
        </h2>
        <p>
          {t(
            '选择要管理的位置，文件原地不动。',
            'Choose a location to manage. Your files stay in place.',
          )}
        </p>
      </div>
      <LocationSuggestions t={t} disabled={busy} onSelect={pick} />
      <button type="button" className="button primary" disabled={busy} onClick={() => pick()}>
        {t('添加管理位置', 'Add location')}
      </button>
    </section>
  );
}

export function ActivityPreview({t}) {
  return (
    <div className="empty-state">
      <span className="empty-symbol" aria-hidden="true">
        <ClockIcon size={28} />
      </span>
      <h3>{t('活动时间线', 'Activity timeline')}</h3>
      <p>
        {t(
          '在桌面应用中添加管理位置后，可按日历查看文件修改与首次发现记录。',
          'Add managed locations in the desktop app to browse file changes by date.',
        )}
      </p>
    </div>
  );
}

// The activity view: the first-location banner above the activity timeline.
export function ActivityView() {
  const {shell, commands, actions, navigation} = useServices();
  const {t, lang} = useText();
  const overview = useAppState((state) => state.overview);
  const resetCounter = useAppState((state) => state.resetCounter);
  const refreshCounter = useAppState((state) => state.refreshCounter);
  const terms = useCatalogTerms();
  if (!shell) {
    return <ActivityPreview t={t} />;
  }
  return (
    <>
      {overview && !terms.hasLocations && <FirstLocationBanner />}
      <ActivityTimeline
        lang={lang}
        shell={shell}
        commands={commands}
        revision={resetCounter}
        refreshRevision={refreshCounter}
        workspaces={overview ? overview.workspaces : []}
        workspacesReady={Boolean(overview)}
        onOpen={actions.activateResource}
        onReveal={actions.reveal}
        onWorkspace={(id) => navigation.navigate('workspace', id)}
      />
    </>
  );
}
