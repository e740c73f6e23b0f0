// What the settings view says about a managed location, as [zh, en] pairs or texts of a language.

export const SCAN_STATE_LABELS = {
  idle: ['等待扫描', 'Ready to scan'],
  running: ['正在扫描', 'Scanning'],
  completed: ['已完成扫描', 'Scan complete'],
  partial_failure: ['部分位置不可访问', 'Some items unavailable'],
  cancelled: ['已停止', 'Stopped'],
  paused: ['已暂停', 'Paused'],
};

// The status line of a location card in the language of `t`.
export function locationStatusText(root, t) {
  if (!root.active) {
    return t('已撤销授权，关联保留', 'Authorization revoked; references retained');
  }
  if (root.location_status === 'legacy') {
    return t(
      '请重新选择管理位置以启用目录定位',
      'Select this managed location again to enable folder tracking.',
    );
  }
  if (root.location_status === 'unavailable') {
    return t(
      '目录暂不可用，请重新选择管理位置',
      'Folder unavailable. Select the managed location again.',
    );
  }
  if (root.paused) {
    return t('已暂停扫描，已有授权保留', 'Scanning paused; authorization retained');
  }
  const label = t(...(SCAN_STATE_LABELS[root.scan_state] ?? ['状态待核对', 'Status pending']));
  let text = `${label} · ${root.scanned} ${t('个文件', 'files')}`;
  if (root.failures !== 0) {
    text += ` · ${root.failures} ${t('项不可访问', 'unavailable')}`;
  }
  return text;
}

// All workspace ids with the one at `index` and its neighbour (`step` −1 or +1) swapped.
export function swappedOrder(workspaces, index, step) {
  const ids = workspaces.map((workspace) => workspace.id);
  const other = index + step;
  [ids[index], ids[other]] = [ids[other], ids[index]];
  return ids;
}
