// What a row shows of a resource.

export function shownName(item, t) {
  return item.status === 'permission_denied' ? t('未授权的文件', 'Unauthorized file') : item.name;
}

// The folder of a file (its location without the last component), or a link's address.
export function folderOf(item) {
  if (item.kind === 'web') {
    return item.location;
  }
  const location = String(item.location ?? '');
  const cut = Math.max(location.lastIndexOf('/'), location.lastIndexOf('\\'));
  return cut === -1 ? '' : location.slice(0, cut);
}

export function statusText(item, t) {
  if (item.status === 'permission_denied') {
    return t('未授权 · 关联已保留', 'Not authorized · reference retained');
  }
  if (item.status === 'identity_unconfirmed') {
    return t('身份变化，请确认原件', 'Identity changed · confirm original');
  }
  return t('原件不可用', 'Original unavailable');
}

// The workspaces an item belongs to, in the overview's order; none for unauthorised items.
export function workspaceTags(item, workspaces) {
  if (item.status === 'permission_denied') {
    return [];
  }
  const ids = new Set(item.workspace_ids ?? []);
  return workspaces.filter((workspace) => ids.has(workspace.id));
}
