// The activity timeline's pure parts: the request of a month or a day, the calendar counts, the
// day groups, the recent resources, and the texts and badge of an entry.
import {dateKey, dayAfter, localMidnight, monthStart, parseDateKey} from '../calendar/dates.js';
import {extensionOf} from '../components/format.js';

// The request for the first page of the shown month, or of one day in it.
export function timelineRequest({month, day, filter, basis, workspace}) {
  const monthFrom = monthStart(month);
  const first = new Date(monthFrom);
  const year = first.getFullYear();
  const monthIndex = first.getMonth();
  const monthTo = localMidnight(year, monthIndex + 1, 1);
  const days = new Date(monthTo - 1).getDate();
  const boundaries = Array.from({length: days + 1}, (_, index) =>
    localMidnight(year, monthIndex, index + 1),
  );
  let from = monthFrom;
  let to = monthTo;
  if (day) {
    from = parseDateKey(day);
    to = dayAfter(day);
  }
  return {
    from,
    to,
    month_from: monthFrom,
    month_to: monthTo,
    day_boundaries: boundaries,
    filter,
    basis,
    workspace_id: workspace ?? null,
    offset: 0,
  };
}

// date key → count, equal keys added up.
export function calendarCounts(calendar) {
  const counts = new Map();
  for (const day of calendar ?? []) {
    const key = dateKey(day.at);
    counts.set(key, (counts.get(key) ?? 0) + day.count);
  }
  return counts;
}

// The events grouped by the local day of their effective time, in the order of their first event.
export function groupByDay(events) {
  const groups = new Map();
  for (const event of events) {
    const key = dateKey(event.effective_at);
    if (!groups.has(key)) {
      groups.set(key, []);
    }
    groups.get(key).push(event);
  }
  return [...groups].map(([key, entries]) => ({key, events: entries}));
}

// The first five distinct resources of the events, in order.
export function recentResources(events, limit = 5) {
  const seen = new Set();
  const found = [];
  for (const event of events) {
    const resource = event.resource;
    if (resource && !seen.has(resource.id)) {
      seen.add(resource.id);
      found.push(resource);
      if (found.length === limit) {
        break;
      }
    }
  }
  return found;
}

export function monthTotal(counts) {
  let total = 0;
  for (const count of counts.values()) {
    total += count;
  }
  return total;
}

const KIND_LABELS = {
  file_modified: ['文件修改', 'File modified'],
  file_discovered: ['首次发现', 'First discovered'],
  opened: ['应用内打开', 'Opened in FernCrest'],
  linked: ['加入工作区', 'Added to workspace'],
  unlinked: ['移除关联', 'Reference removed'],
  transferred: ['转移引用', 'Reference transferred'],
  workspace_created: ['创建工作区', 'Workspace created'],
  workspace_deleted: ['删除工作区', 'Workspace deleted'],
  workspace_renamed: ['工作区改名', 'Workspace renamed'],
  web_saved: ['保存网页', 'Link saved'],
  relinked: ['重新指向', 'Reference repaired'],
};

export function kindLabel(kind) {
  return KIND_LABELS[kind] ?? ['应用操作', 'App activity'];
}

const TYPES = [
  [['doc', 'docx', 'wps', 'rtf', 'odt'], 'document'],
  [['xls', 'xlsx', 'et', 'csv', 'ods'], 'sheet'],
  [['pdf'], 'pdf'],
  [['ppt', 'pptx', 'dps', 'odp'], 'slides'],
];

export function timelineResourceType(resource) {
  if (resource.kind === 'web') {
    return 'web';
  }
  const extension = extensionOf(resource.name).toLowerCase();
  return TYPES.find(([extensions]) => extensions.includes(extension))?.[1] ?? 'file';
}

// The extension shown under a plain file's badge: at most five characters, upper case.
export function badgeExtension(resource) {
  const extension = extensionOf(resource.name);
  return extension.length <= 5 ? extension.toUpperCase() : '';
}
