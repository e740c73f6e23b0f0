// The views of the interface, registered in one place: what each shows in the main area, the main
// area's class, and its page heading and breadcrumb. A view's `content` component reads what it
// needs of the App itself (app/AppContext.jsx); its list comes from app/services.js. Texts are
// [zh, en] pairs or functions of the heading's terms {t, workspaceName, query}.
import {
  ActivityView,
  FavoritesView,
  HomeView,
  WorkspacesView,
  WorkspaceView,
} from '../library/LibraryViews.jsx';
import {SearchView} from '../search/SearchView.jsx';
import {SettingsView} from '../settings/SettingsView.jsx';

const FERNCREST = ['FERNCREST', 'FERNCREST'];
const workspaceName = ({t, workspaceName: name}) => name ?? t('工作区', 'Workspace');

export const VIEWS = {
  home: {
    content: HomeView,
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
    mainClass: 'search-main',
    breadcrumb: ['搜索结果', 'Search results'],
    heading: {
      eyebrow: FERNCREST,
      title: ({t, query}) => t('搜索结果：', 'Results: ') + query,
      subtitle: null,
      actions: true,
    },
  },
  workspaces: {
    content: WorkspacesView,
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
    breadcrumb: workspaceName,
    heading: {
      eyebrow: ['我的工作区', 'WORKSPACE'],
      title: workspaceName,
      subtitle: [
        '关联资料，不改变原文件的位置。',
        'Connect resources without moving the originals.',
      ],
      actions: true,
    },
  },
  favorites: {
    content: FavoritesView,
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
    mainClass: 'timeline-main',
    breadcrumb: ['动态', 'Activity'],
    heading: null,
  },
  settings: {
    content: SettingsView,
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

// A text of the registry in the current language: a pair, a function of the terms, or none.
export function viewText(text, terms) {
  if (text === null || text === undefined) {
    return null;
  }
  return typeof text === 'function' ? text(terms) : terms.t(...text);
}
