// The native side of dropping files onto the window, played by hand: the drag events, one drop
// slot with its token, the screening of the dropped paths, and the commands `import_drop` and
// `cancel_drop` with the slot's refusals. Tests and the development harness only.

const EXPIRED = {
  code: 'expired_drop',
  message: '拖入记录已过期，请重新拖入',
  message_en: 'The drop has expired. Drop the files again.',
};
const PREPARING = {
  code: 'drop_preparing',
  message: '正在确认拖入文件，请稍候',
  message_en: 'The dropped files are being checked. Please wait.',
};
const IN_PROGRESS = {
  code: 'drop_in_progress',
  message: '正在处理这次拖入，请稍候',
  message_en: 'This drop is being processed. Please wait.',
};
const TARGET_CHANGED = {
  code: 'drop_target_changed',
  message: '拖入目标已变化，请重新拖入',
  message_en: 'The drop destination has changed. Drop the files again.',
};

// `importItems(paths, workspaceId, authorize)` imports the claimed paths into the library (which
// announces its change) and answers the ImportResult items; `emit(event, payload)` sends an event
// to the page.
export function createDropService({importItems, emit = () => {}}) {
  let slot = null;
  let tokens = 0;

  function claim(token, workspaceId) {
    if (!slot || slot.token !== token) {
      throw EXPIRED;
    }
    if (!slot.ready) {
      throw PREPARING;
    }
    if (slot.inProgress) {
      throw IN_PROGRESS;
    }
    if (slot.target !== undefined && slot.target !== workspaceId) {
      throw TARGET_CHANGED;
    }
    slot.target = workspaceId;
    slot.inProgress = true;
    return [...slot.paths];
  }

  // The screening of the drop's paths has finished: its items are stored and announced.
  function finishCheck(token) {
    if (!slot || slot.token !== token || slot.ready) {
      return;
    }
    slot.ready = true;
    emit('files-dropped', {token, count: slot.paths.length, x: slot.x, y: slot.y});
  }

  const handlers = {
    import_drop({token, workspaceId, authorize}) {
      const paths = claim(token, workspaceId ?? null);
      const held = slot;
      try {
        const items = importItems(paths, workspaceId ?? null, authorize);
        if (slot === held) {
          slot.paths = items
            .filter((item) => item.status === 'not_authorized')
            .map((item) => item.path);
          slot.inProgress = false;
          if (slot.paths.length === 0) {
            slot = null;
          }
        }
        return {items};
      } catch (error) {
        if (slot === held) {
          slot.inProgress = false;
        }
        throw error;
      }
    },
    cancel_drop({token}) {
      if (slot && slot.token === token) {
        slot = null;
        return true;
      }
      return false;
    },
  };

  return {
    handlers,
    slot: () => slot,
    dragOver: (x, y, count) => emit('files-dragging', {x, y, count}),
    dragLeave: () => emit('files-drag-left', null),
    // A drop: the drag ends, the slot takes a new token; `ready` false leaves the check running
    // until `finishCheck()`.
    drop(paths, x, y, {ready = true} = {}) {
      emit('files-drag-left', null);
      if (paths.length < 1 || paths.length > 1000) {
        emit('operation-error', {
          code: 'invalid_input',
          message: '每次请拖入 1–1000 个文件',
          message_en: 'Drop between 1 and 1,000 files at a time.',
        });
        return null;
      }
      tokens += 1;
      const distinct = [...new Set(paths)];
      const token = `00000000-0000-4000-8000-${String(tokens).padStart(12, '0')}`;
      slot = {token, paths: distinct, ready: false, inProgress: false, target: undefined, x, y};
      emit('files-drop-started', {token, count: distinct.length, x, y});
      if (ready) {
        finishCheck(token);
      }
      return token;
    },
    finishCheck,
    setEmit(next) {
      emit = next;
    },
  };
}
