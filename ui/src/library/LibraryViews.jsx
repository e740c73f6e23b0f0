// The contents of the library views under their page heading: home, workspaces, a workspace and
// favorites, and the frame around the activity timeline.
import {ClockIcon} from '../components/icons.js';
import {LocationSuggestions} from '../components/LocationSuggestions.jsx';
import {
  CatalogStatus,
  WorkspaceSection,
  WorkspaceToolbar,
  WorkspaceTray,
} from './LibraryBlocks.jsx';
import {ResourcesSection} from './ResourcesSection.jsx';

export function HomeView({app}) {
  const {overview, terms} = app;
  const showWorkspaces =
    Boolean(overview) && (terms.hasLocations || overview.workspaces.length > 0);
  return (
    <div className="home-layout">
      <div className="home-column">
        <CatalogStatus app={app} />
        {showWorkspaces && <WorkspaceSection app={app} home />}
        <ResourcesSection app={app} guide={app.folderGuide('home')} />
      </div>
      {app.homeWidgets}
    </div>
  );
}

export function WorkspacesView({app}) {
  return <WorkspaceSection app={app} home={false} />;
}

export function WorkspaceView({app}) {
  const workspace = app.overview?.workspaces.find(
    (candidate) => candidate.id === app.nav.workspaceId,
  );
  return (
    <>
      <WorkspaceTray app={app} />
      <WorkspaceToolbar app={app} workspace={workspace} />
      <ResourcesSection app={app} />
    </>
  );
}

export function FavoritesView({app}) {
  return (
    <>
      <CatalogStatus app={app} />
      <WorkspaceTray app={app} />
      <ResourcesSection app={app} />
    </>
  );
}

// Above the timeline, until a first location exists: an invitation to add one.
export function FirstLocationBanner({app}) {
  const {t, busy, actions} = app;
  const pick = (suggestion) =>
    actions.runAction(() => app.commands.pickRoot(app.lang, suggestion ?? null));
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

// The activity view's frame; the timeline itself is registered as `app.timeline`.
export function ActivityView({app}) {
  const {shell, overview, terms, t} = app;
  if (!shell) {
    return <ActivityPreview t={t} />;
  }
  return (
    <>
      {overview && !terms.hasLocations && <FirstLocationBanner app={app} />}
      {app.timeline}
    </>
  );
}
