// Which folder guide a place shows, from the shown overview: an invitation to choose a first
// folder, or the state of the folder the user chose last.

// Terms shared with the library views.
export function catalogTerms(overview) {
  const activeRoots = overview ? overview.roots.filter((root) => root.active) : [];
  const grants = overview ? overview.file_grants.length : 0;
  return {activeRoots, grants, hasLocations: activeRoots.length > 0 || grants > 0};
}

export function folderName(path) {
  const parts = String(path)
    .split(/[\\/]/)
    .filter((part) => part !== '');
  return parts.length > 0 ? parts[parts.length - 1] : String(path);
}

function guideLocation(activeRoots, grants, pickedLocationId) {
  const picked = activeRoots.find((root) => root.id === pickedLocationId);
  if (picked) {
    return picked;
  }
  return activeRoots.length === 1 && grants === 0 ? activeRoots[0] : null;
}

export function isReading(root) {
  return (
    root.location_status !== 'unavailable' &&
    !root.paused &&
    (root.scan_state === 'idle' || root.scan_state === 'running')
  );
}

// The guide of `place` ("home", "full" or "quick") as {title, detail, action, suggestions,
// compact, reading, rescan}, each text a [zh, en] pair, or null when the place shows none.
// `state`: {shell, overview, view, itemsShown}; `pickedLocationId` is the last picked location.
export function folderGuideFor(place, state, pickedLocationId) {
  const {shell, overview, view, itemsShown} = state;
  if (!shell || !overview) {
    return null;
  }
  const {activeRoots, grants, hasLocations} = catalogTerms(overview);
  const firstUseHome =
    view === 'home' && !hasLocations && !itemsShown && overview.workspaces.length === 0;
  const compact = !(place === 'home' && firstUseHome);
  const base = {
    compact,
    detail: null,
    action: null,
    suggestions: false,
    reading: false,
    rescan: false,
  };
  if (!hasLocations) {
    return {
      ...base,
      title:
        place === 'home'
          ? ['找回你最近用过的文件', 'Find the files you used recently']
          : ['想找电脑里的文件？', 'Looking for a file on your computer?'],
      detail: [
        'FernCrest 只在你选择的位置里找文件，文件会留在原处。',
        'FernCrest searches the folders you choose. Your files stay in place.',
      ],
      action: ['选择文件夹', 'Choose a folder'],
      suggestions: !compact,
    };
  }
  const root = guideLocation(activeRoots, grants, pickedLocationId);
  if (!root) {
    return null;
  }
  const name = folderName(root.path);
  if (root.location_status === 'unavailable') {
    return {
      ...base,
      title: [`暂时无法访问「${name}」`, `“${name}” is unavailable`],
      action: ['重新选择文件夹', 'Choose the folder again'],
    };
  }
  if (root.scan_state === 'partial_failure') {
    return {
      ...base,
      title: [`「${name}」中有内容未能读取`, `Some items in “${name}” could not be read`],
      action: ['重试读取', 'Retry reading'],
      rescan: true,
    };
  }
  if (root.paused) {
    return null;
  }
  if (isReading(root)) {
    return {
      ...base,
      title: [`正在读取「${name}」`, `Reading “${name}”`],
      reading: true,
      detail:
        root.scanned > 0 ? [`已读取 ${root.scanned} 个文件`, `Files read: ${root.scanned}`] : null,
    };
  }
  if (root.scan_state === 'completed' && root.scanned === 0) {
    return {
      ...base,
      title: [`「${name}」里还没有可查找的文件`, `No searchable files in “${name}”`],
      action: ['选择另一个文件夹', 'Choose another folder'],
    };
  }
  return null;
}
