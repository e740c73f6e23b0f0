// The updater's part of the interface: the newest update status, the ready banner's "Later", the
// installation with its screen, and the view to resume after an installed update. The status,
// the dismissed version and the screen are shared state (`update`); the revision seen and the
// installation in progress are this area's own.
import {useEffect} from 'react';
import {listen} from '../bridge/transport.js';
import {updateBlocked} from './appState.js';

export const NOTES_NOT_SAVED = Object.freeze({
  message: '便签尚未保存，更新已暂停。请返回个人工作台重试保存。',
  message_en: 'Update paused because a note could not be saved. Return to the workbench and retry.',
});

const RESUMABLE_VIEWS = new Set([
  'home',
  'search',
  'workspaces',
  'workspace',
  'favorites',
  'activity',
  'settings',
]);

export function createUpdates(services) {
  const {store, commands, shell} = services;
  let revisionSeen = -1;
  let installing = false;
  let alive = true;

  const setUpdate = (patch) => store.set((state) => ({update: {...state.update, ...patch}}));

  function acceptUpdateStatus(next) {
    if (!alive || !next || next.revision < revisionSeen) {
      return;
    }
    revisionSeen = next.revision;
    setUpdate({status: next});
  }

  function fail(error) {
    if (alive) {
      store.set({banner: {cause: error}});
    }
  }

  // The status events, the first status and the view to resume; answers the clean-up.
  function start() {
    alive = true;
    if (!shell) {
      return () => {
        alive = false;
      };
    }
    const stop = listen('update-status', acceptUpdateStatus).then(
      (unlisten) => {
        if (alive) {
          commands.updateStatus().then(acceptUpdateStatus, fail);
        }
        return unlisten;
      },
      (error) => {
        fail(error);
        return null;
      },
    );
    commands.takeUpdateResume().then((record) => {
      if (alive && record && RESUMABLE_VIEWS.has(record.view)) {
        services.navigation.resume(record);
      }
    }, fail);
    return () => {
      alive = false;
      stop.then((unlisten) => unlisten?.());
    };
  }

  function checkForUpdates(download) {
    commands.checkUpdate(download).then(acceptUpdateStatus, fail);
  }

  function changeAutomaticDownload(enabled) {
    commands.setUpdateAutomatic(enabled).then(acceptUpdateStatus, fail);
  }

  async function startUpdateInstall() {
    const state = store.get();
    const blocked = services.actions.isRunning() || updateBlocked(state);
    if (installing || blocked || state.update.status?.phase !== 'ready') {
      return;
    }
    installing = true;
    setUpdate({overlay: true});
    store.set({banner: null});
    try {
      if (!services.notes.present() || !(await services.notes.flush())) {
        throw NOTES_NOT_SAVED;
      }
      const {nav, lang} = state;
      await commands.installUpdate({
        view: nav.view === 'search' ? 'home' : nav.view,
        workspace_id: nav.view === 'workspace' ? nav.workspaceId : null,
        language: lang,
      });
    } catch (error) {
      fail(error);
    } finally {
      installing = false;
      if (alive) {
        setUpdate({overlay: false});
      }
    }
  }

  return {
    start,
    installStarting: () => installing,
    acceptUpdateStatus,
    checkForUpdates,
    changeAutomaticDownload,
    startUpdateInstall,
    later: () => setUpdate({dismissedVersion: store.get().update.status?.version ?? null}),
  };
}

// The ready banner shows outside the settings view for a version not put off with "Later".
export function updateBannerShown(state) {
  const {status, dismissedVersion} = state.update;
  return (
    status?.phase === 'ready' &&
    state.nav.view !== 'settings' &&
    status.version !== dismissedVersion
  );
}

export function useUpdateEvents({updates}) {
  useEffect(() => updates.start(), [updates]);
}
