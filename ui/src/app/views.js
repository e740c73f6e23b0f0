// The views of the interface, registered in one place: what each shows in the main area, where
// its list comes from, and its page heading and breadcrumb. A view's `content` component receives
// the App's view context as `app`. Texts are [zh, en] pairs or functions of that context.
import {resourceListSource, searchListSource} from '../client/listSources.js';
import {
  ActivityView,
  FavoritesView,
  HomeView,
  WorkspacesView,
  WorkspaceView,
} from '../library/LibraryViews.jsx';
import {SearchView} from '../search/SearchView.jsx';
import {SettingsView} from '../settings/SettingsView.jsx';

function workspaceName(app, fallback) {
  const workspace = app.overview?.workspaces.find(
    (candidate) => candidate.id === app.nav.workspaceId,
  );
  return workspace ? workspace.name : fallback;
}

const FERNCREST = ['FERNCREST', 'FERNCREST'];

export const VIEWS = {
  home: {
    content: HomeView,
    list: resourceListSource,
    mainClass: 'home-main',
    breadcrumb: ['概览', 'Overview'],
    heading: {
      eyebrow: ['个人工作台', 'YOUR WORK, CONNECTED'],
      title: ['个人工作台', 'Personal workbench'],
      subtitle: [
        '找回最近用过的资料，继续手头的工作。',
        'Find recent resources and continue your work.',
      ],
      actions: true,
    },
  },
  search: {
    content: SearchView,
    list: searchListSource,
    mainClass: 'search-main',
    breadcrumb: ['搜索结果', 'Search results'],
    heading: {
      eyebrow: FERNCREST,
      title: (app) => app.t('搜索结果：', 'Results: ') + (app.searchQuery ?? ''),
      subtitle: null,
      actions: true,
    },
  },
  workspaces: {
    content: WorkspacesView,
    list: null,
    breadcrumb: ['工作区', 'Workspaces'],
    heading: {
      eyebrow: FERNCREST,
      title: ['每件工作，都有自己的位置。', 'A place for every piece of work.'],
      subtitle: null,
      actions: true,
    },
  },
  workspace: {
    content: WorkspaceView,
    list: resourceListSource,
    breadcrumb: (app) => workspaceName(app, app.t('工作区', 'Workspace')),
    heading: {
      eyebrow: ['我的工作区', 'WORKSPACE'],
      title: (app) => workspaceName(app, app.t('工作区', 'Workspace')),
      subtitle: [
        '关联资料，不改变原文件的位置。',
        'Connect resources without moving the originals.',
      ],
      actions: true,
    },
  },
  favorites: {
    content: FavoritesView,
    list: resourceListSource,
    breadcrumb: ['收藏', 'Favorites'],
    heading: {
      eyebrow: FERNCREST,
      title: ['收藏', 'Favorites'],
      subtitle: null,
      actions: true,
    },
  },
  activity: {
    content: ActivityView,
    list: null,
    mainClass: 'timeline-main',
    breadcrumb: ['动态', 'Activity'],
    heading: null,
  },
  settings: {
    content: SettingsView,
    list: null,
    breadcrumb: ['设置', 'Settings'],
    heading: {
      eyebrow: FERNCREST,
      title: ['由你决定管理范围。', 'You choose what belongs here.'],
      subtitle: [
        '仅索引明确选择的位置；保存追踪需另外同意写入系统标记。',
        'Only selected locations are indexed. Save tracking requires separate consent to system markers.',
      ],
      actions: false,
    },
  },
};

// A text of the registry in the current language: a pair, a function of the context, or none.
export function viewText(text, app) {
  if (text === null || text === undefined) {
    return null;
  }
  return typeof text === 'function' ? text(app) : app.t(...text);
}
