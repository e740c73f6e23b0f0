// The updater's part of App: the newest update status, the ready banner's "Later", the
// installation with its screen, and the view to resume after an installed update.
import {useEffect, useRef, useState} from 'react';
import {listen} from '../bridge/transport.js';
import {useLatest} from './useSyncedState.js';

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

// `blocked()`: an action runs, the action form is open or dropped files are being checked;
// `installStarting`: the flag the action runner also reads; `exitGuard`: a ref to the notes'
// flush; `resume(record)`: switches the language and navigates.
export function useUpdates({
  shell,
  commands,
  setBanner,
  blocked,
  installStarting,
  exitGuard,
  nav,
  lang,
  resume,
}) {
  const [status, setStatus] = useState(null);
  const [dismissedVersion, setDismissedVersion] = useState(null);
  const [overlay, setOverlay] = useState(false);
  const revisionSeen = useRef(-1);
  const alive = useRef(true);
  const latest = useLatest({nav, lang, status, blocked, resume});

  function acceptUpdateStatus(next) {
    if (!alive.current || !next || next.revision < revisionSeen.current) {
      return;
    }
    revisionSeen.current = next.revision;
    setStatus(next);
  }

  function fail(error) {
    if (alive.current) {
      setBanner({cause: error});
    }
  }

  useEffect(() => {
    alive.current = true;
    if (!shell) {
      return () => {
        alive.current = false;
      };
    }
    const stop = listen('update-status', acceptUpdateStatus).then(
      (unlisten) => {
        if (alive.current) {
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
      if (alive.current && record && RESUMABLE_VIEWS.has(record.view)) {
        latest.current.resume(record);
      }
    }, fail);
    return () => {
      alive.current = false;
      stop.then((unlisten) => unlisten?.());
    };
  }, [shell]);

  function checkForUpdates(download) {
    commands.checkUpdate(download).then(acceptUpdateStatus, fail);
  }

  function changeAutomaticDownload(enabled) {
    commands.setUpdateAutomatic(enabled).then(acceptUpdateStatus, fail);
  }

  async function startUpdateInstall() {
    const current = latest.current;
    if (installStarting.current || current.blocked() || current.status?.phase !== 'ready') {
      return;
    }
    installStarting.current = true;
    setOverlay(true);
    setBanner(null);
    try {
      const flush = exitGuard.current;
      if (!flush || !(await flush())) {
        throw NOTES_NOT_SAVED;
      }
      const {view, workspaceId} = current.nav;
      await commands.installUpdate({
        view: view === 'search' ? 'home' : view,
        workspace_id: view === 'workspace' ? workspaceId : null,
        language: current.lang,
      });
    } catch (error) {
      fail(error);
    } finally {
      installStarting.current = false;
      if (alive.current) {
        setOverlay(false);
      }
    }
  }

  const bannerShown =
    status?.phase === 'ready' && nav.view !== 'settings' && status.version !== dismissedVersion;
  return {
    status,
    overlay,
    bannerShown,
    acceptUpdateStatus,
    checkForUpdates,
    changeAutomaticDownload,
    startUpdateInstall,
    later: () => setDismissedVersion(status?.version ?? null),
  };
}
