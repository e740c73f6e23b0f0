// The catalogue status line's text, as a [zh, en] pair.
import {catalogTerms} from '../components/folderGuide.js';
import {englishCount} from '../i18n.js';

export function isScanning(overview) {
  return (
    Boolean(overview) &&
    overview.roots.some(
      (root) =>
        root.active && root.location_status !== 'unavailable' && root.scan_state === 'running',
    )
  );
}

function managingText(folders, grants) {
  const zh = [];
  const en = [];
  if (folders > 0) {
    zh.push(`${folders} 个目录`);
    en.push(englishCount(folders, 'folder', 'folders'));
  }
  if (grants > 0) {
    zh.push(`${grants} 个单独授权文件`);
    en.push(englishCount(grants, 'individually authorized file', 'individually authorized files'));
  }
  return [`已管理 ${zh.join(' · ')}`, `Managing ${en.join(' · ')}`];
}

export function catalogStatusText({overview, loadingFailed}) {
  if (loadingFailed) {
    return ['读取失败', 'Loading failed'];
  }
  if (!overview) {
    return ['正在读取资料', 'Loading resources'];
  }
  const {activeRoots, grants, hasLocations} = catalogTerms(overview);
  const managing = managingText(activeRoots.length, grants);
  if (isScanning(overview)) {
    return [`正在索引 · ${managing[0]}`, `Indexing · ${managing[1]}`];
  }
  if (hasLocations) {
    return managing;
  }
  return ['尚未添加管理位置', 'No managed locations yet'];
}
