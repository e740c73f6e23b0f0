// Small libraries for the tests.
import {createSampleLibrary} from './sampleLibrary.js';

// The fixed "now" of the tests.
export const NOW = new Date(2024, 4, 15, 12, 0).getTime();

export function fileItem(id, name, extra = {}) {
  return {
    id,
    kind: 'file',
    name,
    location: `/home/user/Documents/${name}`,
    status: 'available',
    modified_at: NOW - Number(id.replace(/\D/g, '') || 0) * 1000,
    size: 2048,
    favorite: false,
    ...extra,
  };
}

export function webItem(id, name, url, extra = {}) {
  return {
    id,
    kind: 'web',
    name,
    location: url,
    status: 'available',
    modified_at: NOW,
    size: 0,
    favorite: false,
    ...extra,
  };
}

export function root(id, path, extra = {}) {
  return {
    id,
    path,
    active: true,
    paused: false,
    location_status: 'available',
    scan_state: 'completed',
    scanned: 10,
    failures: 0,
    exclusions: [],
    ...extra,
  };
}

// Files r1…rN, two workspaces, one managed folder.
export function smallLibrary({files = 3, ...options} = {}) {
  const resources = Array.from({length: files}, (_, index) =>
    fileItem(`r${index + 1}`, `File ${index + 1}.docx`),
  );
  return createSampleLibrary({
    resources,
    workspaces: [
      {id: 'w1', name: 'Client A', members: resources.slice(0, 2).map((item) => item.id)},
      {id: 'w2', name: 'Reading', members: []},
    ],
    roots: [root('root1', '/home/user/Documents')],
    now: NOW,
    ...options,
  });
}

// A catalogue page of `count` items at a given state.
export function pageOf(count, state, {start = 0, hasMore = false} = {}) {
  return {
    session: state.session,
    permission_version: state.permission_version,
    revision: state.revision,
    items: Array.from({length: count}, (_, index) =>
      fileItem(`p${start + index}`, `Paged ${start + index}.txt`),
    ),
    has_more: hasMore,
  };
}

export function overviewOf(state, extra = {}) {
  return {sqlite_version: '3.40.1', roots: [], file_grants: [], workspaces: [], ...state, ...extra};
}
