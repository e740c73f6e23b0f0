// The update commands of the sample application: a status record that every transition
// publishes as update-status with a new revision, the check (with or without download), the
// automatic-download preference, installation and the resume record. Tests and the development
// harness only.

export const UPDATE_FAILED = Object.freeze({
  code: 'update_download',
  message: '更新包下载失败，请稍后重试',
  message_en: 'The update package could not be downloaded. Try again later.',
});

// `status`: fields of the first UpdateStatus; `release`: {version, notes, total} that a check
// finds (none: up to date); `resume`: the stored UpdateResume or null.
export function createUpdateService({
  status = {},
  release = null,
  resume = null,
  emit = () => {},
} = {}) {
  const state = {
    status: {
      revision: 0,
      phase: 'idle',
      current_version: '1.3.5',
      version: null,
      notes: null,
      downloaded: 0,
      total: null,
      automatic_download: false,
      error: null,
      ...status,
    },
    release,
    resume,
    installed: null,
  };

  // One transition: the changed fields, a new revision, and the event.
  function transition(fields) {
    state.status = {...state.status, ...fields, revision: (state.status.revision + 1) % 4294967296};
    emit('update-status', state.status);
    return state.status;
  }

  function check({download}) {
    if (state.status.phase === 'unconfigured') {
      return state.status;
    }
    transition({phase: 'checking', error: null});
    if (!state.release) {
      return transition({phase: 'up_to_date'});
    }
    const {version, notes = null, total = 50 * 1048576} = state.release;
    transition({phase: 'available', version, notes});
    if (!download) {
      return state.status;
    }
    transition({phase: 'downloading', downloaded: 0, total});
    return transition({phase: 'ready', downloaded: total, total});
  }

  return {
    state,
    transition,
    handlers: {
      update_status: () => state.status,
      check_update: check,
      set_update_automatic: ({enabled}) => transition({automatic_download: enabled}),
      install_update({resume: record}) {
        if (state.status.phase !== 'ready') {
          throw {
            code: 'update_not_ready',
            message: '更新尚未就绪',
            message_en: 'The update is not ready.',
          };
        }
        state.installed = record;
        transition({phase: 'installing'});
        // A real installation ends the process here; the answer never comes.
        return new Promise(() => {});
      },
      take_update_resume() {
        const record = state.resume;
        state.resume = null;
        return record;
      },
    },
    setEmit(next) {
      emit = next;
    },
  };
}
