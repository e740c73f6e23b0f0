// An in-memory library that answers the commands like the back end does, for the tests and the
// development harness: overview, paged resource lists, the changes of `mutate`, opening, the
// page-title lookup, locations, backup and restore, document tracking, and (from their own
// modules) search, the timeline, notes, updates and dropped files. Every change raises the
// revision and announces catalog-changed.
import {createDropService} from './fakeDrops.js';
import {createNotesService} from './fakeNotes.js';
import {createSearchService} from './fakeSearch.js';
import {createTimelineService} from './fakeTimeline.js';
import {createUpdateService} from './fakeUpdates.js';

const DAY = 24 * 60 * 60 * 1000;
const PAGE = 100;

function workspaceSummaries(state) {
  return state.workspaces.map((workspace) => ({
    id: workspace.id,
    name: workspace.name,
    count: workspace.members.size,
  }));
}

function withWorkspaces(state, item) {
  const workspaceIds = state.workspaces
    .filter((workspace) => workspace.members.has(item.id))
    .map((workspace) => workspace.id);
  return {...item, workspace_ids: workspaceIds};
}

function sortItems(items, mode) {
  if (mode === 'recent') {
    return items
      .filter((item) => item.opened_at)
      .sort((a, b) => b.opened_at - a.opened_at || a.id.localeCompare(b.id));
  }
  return items.sort((a, b) => b.modified_at - a.modified_at || a.id.localeCompare(b.id));
}

function invalid(message, messageEn) {
  return {code: 'invalid_input', message, message_en: messageEn};
}

const FOLDERS = {
  desktop: '/home/lin/Desktop',
  downloads: '/home/lin/Downloads',
  documents: '/home/lin/Documents',
};

function copyRoot(root) {
  return {...root, exclusions: [...root.exclusions]};
}

function nameOf(path) {
  const parts = String(path)
    .split(/[\\/]/)
    .filter((part) => part !== '');
  return parts.length > 0 ? parts[parts.length - 1] : String(path);
}

// `resources`: ResourceItem-like records (workspace_ids are derived from `workspaces`);
// `workspaces`: [{id, name, members: [resource ids]}]; `virtualCount`: a synthetic library of
// that many files whose pages are made on demand; `activities`: the activity log of the timeline;
// `notes`, `update` and `tracking`: the first notes, update status and document tracking;
// `searchDelay(lane, args)`: how long a search takes, in ms.
export function createSampleLibrary({
  resources = [],
  workspaces = [],
  roots = [],
  fileGrants = [],
  session = 'session-1',
  permissionVersion = 1,
  revision = 1,
  virtualCount = 0,
  activities = [],
  notes = [],
  update = {},
  tracking = {supported: true, enabled: [], files: []},
  searchDelay = () => 0,
  now = Date.now(),
} = {}) {
  const state = {
    session,
    permission_version: permissionVersion,
    revision,
    roots: roots.map(copyRoot),
    file_grants: fileGrants,
    resources: new Map(resources.map((item) => [item.id, {...item}])),
    workspaces: workspaces.map((workspace) => ({
      ...workspace,
      members: new Set(workspace.members ?? []),
    })),
    activities: [...activities],
    tracking: {
      supported: tracking.supported,
      enabled: new Set(tracking.enabled),
      files: tracking.files,
    },
    nextId: 1,
  };
  let emit = () => {};
  const emitLater = (event, payload) => emit(event, payload);

  function triple() {
    return {
      session: state.session,
      permission_version: state.permission_version,
      revision: state.revision,
    };
  }

  function changed() {
    state.revision += 1;
    emit('catalog-changed', triple());
  }

  function virtualItem(index) {
    return {
      id: `v-${String(index).padStart(7, '0')}`,
      kind: 'file',
      name: `记录 ${index + 1}.txt`,
      location: `/home/user/Archive/${Math.floor(index / 1000)}/记录 ${index + 1}.txt`,
      status: 'available',
      modified_at: now - index * 60000,
      size: 1024 + index,
      favorite: false,
      workspace_ids: [],
    };
  }

  function listPage(query) {
    const offset = query.offset ?? 0;
    if (virtualCount > 0 && !query.workspace_id && query.mode === 'modified') {
      const end = Math.min(virtualCount, offset + PAGE);
      const items = [];
      for (let index = offset; index < end; index += 1) {
        items.push(virtualItem(index));
      }
      return {...triple(), items, has_more: end < virtualCount};
    }
    let items = [...state.resources.values()];
    if (query.workspace_id) {
      const workspace = state.workspaces.find((candidate) => candidate.id === query.workspace_id);
      items = items.filter((item) => workspace && workspace.members.has(item.id));
    }
    if (query.kind !== 'all') {
      items = items.filter((item) => item.kind === query.kind);
    }
    if (query.mode === 'favorites') {
      items = items.filter((item) => item.favorite);
    }
    items = sortItems(items, query.mode);
    const pageItems = items.slice(offset, offset + PAGE).map((item) => withWorkspaces(state, item));
    return {...triple(), items: pageItems, has_more: items.length > offset + PAGE};
  }

  function findWorkspace(id) {
    const workspace = state.workspaces.find((candidate) => candidate.id === id);
    if (!workspace) {
      throw {
        code: 'not_found',
        message: '工作区不存在',
        message_en: 'The workspace does not exist.',
      };
    }
    return workspace;
  }

  function checkName(name) {
    if (typeof name !== 'string' || name.trim() === '' || name.length > 200) {
      throw invalid('名称需为 1–200 个字符', 'Names must have 1 to 200 characters.');
    }
    return name.trim();
  }

  function findRoot(id) {
    const found = state.roots.find((candidate) => candidate.id === id);
    if (!found) {
      throw {
        code: 'not_found',
        message: '管理位置不存在',
        message_en: 'The managed location does not exist.',
      };
    }
    return found;
  }

  function checkRelative(found, relativePath) {
    const text = String(relativePath ?? '');
    if (
      text.trim() === '' ||
      text.startsWith('/') ||
      text.startsWith('\\') ||
      /(^|[\\/])\.\.([\\/]|$)/.test(text)
    ) {
      throw invalid(
        '请输入管理位置内的相对子目录',
        'Enter a relative subfolder within the managed location.',
      );
    }
    return text;
  }

  // Everything the search sees: resources with their workspaces, then the workspaces.
  function* searchable() {
    if (virtualCount > 0) {
      for (let index = 0; index < virtualCount; index += 1) {
        yield virtualItem(index);
      }
    }
    for (const item of state.resources.values()) {
      if (item.status !== 'permission_denied') {
        yield withWorkspaces(state, item);
      }
    }
    for (const workspace of state.workspaces) {
      yield {
        id: workspace.id,
        kind: 'workspace',
        name: workspace.name,
        location: '',
        status: 'available',
        modified_at: now,
        size: 0,
        favorite: false,
        workspace_ids: [],
      };
    }
  }

  const search = createSearchService({
    triple,
    source: searchable,
    delay: searchDelay,
    virtual: virtualCount > 0,
  });
  const timeline = createTimelineService({
    triple,
    activities: () => state.activities,
    resource: (id) => {
      const item = state.resources.get(id);
      return item ? withWorkspaces(state, item) : null;
    },
    linked: (resourceId, workspaceId) =>
      Boolean(
        state.workspaces.find((workspace) => workspace.id === workspaceId)?.members.has(resourceId),
      ),
  });
  const notesService = createNotesService({notes, now: () => now, emit: emitLater});
  const updates = createUpdateService({...update, emit: emitLater});

  // Imports paths: known files are already present, files in an active location or authorised
  // ones are added, others need authorisation; paths ending in a separator are folders and fail.
  function importItems(paths, workspaceId, authorize) {
    const workspace = workspaceId ? findWorkspace(workspaceId) : null;
    const items = paths.map((path) => {
      if (path.endsWith('/') || path.endsWith('\\')) {
        return {
          path,
          status: 'failed',
          resource_id: null,
          message: '请拖入文件；文件夹请使用添加管理位置',
          message_en: 'Drop files here. For folders, use Add location.',
        };
      }
      const known = [...state.resources.values()].find(
        (item) => item.kind === 'file' && item.location === path,
      );
      const inRoot = state.roots.some(
        (candidate) => candidate.active && path.startsWith(`${candidate.path}/`),
      );
      if (!known && !inRoot && !authorize) {
        return {
          path,
          status: 'not_authorized',
          resource_id: null,
          message: '需要授权后才能加入',
          message_en: 'Authorize this file to add it.',
        };
      }
      const id = known ? known.id : `file-new-${state.nextId++}`;
      if (!known) {
        state.resources.set(id, {
          id,
          kind: 'file',
          name: nameOf(path),
          location: path,
          status: 'available',
          modified_at: now,
          size: 4096,
          favorite: false,
        });
      }
      workspace?.members.add(id);
      return {
        path,
        status: known ? 'already_present' : 'added',
        resource_id: id,
        message: null,
        message_en: null,
      };
    });
    if (items.some((item) => item.status === 'added' || item.status === 'already_present')) {
      changed();
    }
    return items;
  }

  const drops = createDropService({importItems, emit: emitLater});

  const apply = {
    create_workspace(mutation) {
      const id = `ws-new-${state.nextId++}`;
      state.workspaces.push({
        id,
        name: checkName(mutation.name),
        members: new Set(mutation.resource_ids ?? []),
      });
      return {id, changed: 1};
    },
    rename_workspace(mutation) {
      findWorkspace(mutation.id).name = checkName(mutation.name);
      return {id: null, changed: 1};
    },
    delete_workspace(mutation) {
      findWorkspace(mutation.id);
      state.workspaces = state.workspaces.filter((workspace) => workspace.id !== mutation.id);
      return {id: null, changed: 1};
    },
    link(mutation) {
      const workspace = findWorkspace(mutation.workspace_id);
      for (const id of mutation.resource_ids) {
        const item = state.resources.get(id);
        if (!item || item.status === 'permission_denied') {
          throw {
            code: 'resource_unavailable',
            message: '资料不可用',
            message_en: 'The resource is unavailable.',
          };
        }
        workspace.members.add(id);
      }
      return {id: null, changed: mutation.resource_ids.length};
    },
    unlink(mutation) {
      const workspace = findWorkspace(mutation.workspace_id);
      mutation.resource_ids.forEach((id) => workspace.members.delete(id));
      return {id: null, changed: mutation.resource_ids.length};
    },
    transfer(mutation) {
      apply.link({workspace_id: mutation.target, resource_ids: mutation.resource_ids});
      return apply.unlink({workspace_id: mutation.source, resource_ids: mutation.resource_ids});
    },
    favorite(mutation) {
      state.resources.get(mutation.id).favorite = mutation.value;
      return {id: null, changed: 1};
    },
    save_web(mutation) {
      const name = checkName(mutation.name);
      const id = mutation.id ?? `web-new-${state.nextId++}`;
      const existing = state.resources.get(id);
      state.resources.set(id, {
        ...(existing ?? {kind: 'web', status: 'available', size: 0, favorite: false}),
        id,
        name,
        location: mutation.url,
        modified_at: now,
      });
      if (mutation.workspace_id) {
        findWorkspace(mutation.workspace_id).members.add(id);
      }
      return {id, changed: 1};
    },
    delete_web(mutation) {
      state.resources.delete(mutation.id);
      state.workspaces.forEach((workspace) => workspace.members.delete(mutation.id));
      return {id: null, changed: 1};
    },
    set_paused(mutation) {
      const found = findRoot(mutation.id);
      found.paused = mutation.value;
      found.scan_state = mutation.value ? 'paused' : 'idle';
      return {id: null, changed: 1};
    },
    revoke_root(mutation) {
      findRoot(mutation.id).active = false;
      state.permission_version += 1;
      return {id: null, changed: 1};
    },
    exclude(mutation) {
      const found = findRoot(mutation.root_id);
      const path = checkRelative(found, mutation.relative_path);
      if (!found.exclusions.includes(path)) {
        found.exclusions.push(path);
      }
      return {id: null, changed: 1};
    },
    include(mutation) {
      const found = findRoot(mutation.root_id);
      found.exclusions = found.exclusions.filter((path) => path !== mutation.relative_path);
      return {id: null, changed: 1};
    },
    revoke_file(mutation) {
      state.file_grants = state.file_grants.filter((item) => item.id !== mutation.id);
      const item = state.resources.get(mutation.id);
      if (item) {
        item.status = 'permission_denied';
      }
      state.permission_version += 1;
      return {id: null, changed: 1};
    },
    reorder_workspaces(mutation) {
      const current = state.workspaces.map((workspace) => workspace.id);
      if (
        mutation.ids.length !== current.length ||
        [...mutation.ids].sort().join() !== [...current].sort().join()
      ) {
        throw {
          code: 'conflict',
          message: '工作区列表已变化，请刷新后重试',
          message_en: 'The workspace list has changed. Refresh and try again.',
        };
      }
      state.workspaces = mutation.ids.map((id) => findWorkspace(id));
      return {id: null, changed: current.length};
    },
    rebuild_search() {
      return {id: null, changed: 0};
    },
  };

  const handlers = {
    overview: () => ({
      ...triple(),
      sqlite_version: '3.40.1',
      roots: state.roots.map(copyRoot),
      file_grants: state.file_grants.map((item) => ({...item})),
      workspaces: workspaceSummaries(state),
    }),
    resources: ({query}) => listPage(query),
    mutate({request}) {
      const {mutation} = request;
      const change = apply[mutation.type];
      if (!change) {
        throw invalid('操作无效', 'The change is invalid.');
      }
      const answer = change(mutation);
      changed();
      return answer;
    },
    open_resource({id}) {
      const item = state.resources.get(id);
      if (item) {
        item.opened_at = now;
      }
      state.revision += 1;
      emit('resource-opened', null);
      return null;
    },
    reveal_resource: () => null,
    rescan: () => null,
    fetch_web_metadata: ({url}) => ({title: null, final_url: url}),
    pick_root({suggestion}) {
      const id = `root-new-${state.nextId++}`;
      state.roots.push({
        id,
        path: FOLDERS[suggestion] ?? '/home/lin/Projects',
        active: true,
        paused: false,
        location_status: 'available',
        scan_state: 'idle',
        scanned: 0,
        failures: 0,
        exclusions: [],
      });
      changed();
      return id;
    },
    pick_files: () => null,
    pick_relink: () => false,
    backup: () => true,
    restore() {
      state.permission_version += 1;
      notesService.restore();
      changed();
      return true;
    },
    document_tracking: () => ({
      supported: state.tracking.supported,
      roots: state.roots
        .filter((candidate) => candidate.active)
        .map((candidate) => ({
          root_id: candidate.id,
          enabled: state.tracking.enabled.has(candidate.id),
        })),
      files: state.tracking.files,
    }),
    set_document_tracking({rootId, enabled}) {
      if (enabled) {
        state.tracking.enabled.add(rootId);
      } else {
        state.tracking.enabled.delete(rootId);
      }
      changed();
      return null;
    },
    ...search.handlers,
    ...timeline.handlers,
    ...notesService.handlers,
    ...updates.handlers,
    ...drops.handlers,
  };

  return {
    state,
    handlers,
    triple,
    search,
    notes: notesService,
    updates,
    drops,
    changed,
    // Lets the library announce its changes through the bridge's events.
    attach(bridge) {
      emit = (event, payload) => bridge.emit(event, payload);
    },
    DAY,
  };
}
