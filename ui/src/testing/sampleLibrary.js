// An in-memory library that answers the catalogue commands like the back end does, for the tests
// and the development harness: overview, paged resource lists, the changes of `mutate`, opening,
// and the page-title lookup. Every change raises the revision and announces catalog-changed.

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
    return items.filter((item) => item.opened_at)
        .sort((a, b) => b.opened_at - a.opened_at || a.id.localeCompare(b.id));
  }
  return items.sort((a, b) => b.modified_at - a.modified_at || a.id.localeCompare(b.id));
}

function invalid(message, messageEn) {
  return {code: 'invalid_input', message, message_en: messageEn};
}

// `resources`: ResourceItem-like records (workspace_ids are derived from `workspaces`);
// `workspaces`: [{id, name, members: [resource ids]}]; `virtualCount`: a synthetic library of
// that many files whose pages are made on demand.
export function createSampleLibrary({
  resources = [],
  workspaces = [],
  roots = [],
  fileGrants = [],
  session = 'session-1',
  permissionVersion = 1,
  revision = 1,
  virtualCount = 0,
  now = Date.now(),
} = {}) {
  const state = {
    session,
    permission_version: permissionVersion,
    revision,
    roots,
    file_grants: fileGrants,
    resources: new Map(resources.map((item) => [item.id, {...item}])),
    workspaces: workspaces.map((workspace) => ({...workspace, members: new Set(workspace.members ?? [])})),
    nextId: 1,
  };
  let emit = () => {};

  function triple() {
    return {session: state.session, permission_version: state.permission_version, revision: state.revision};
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
      throw {code: 'not_found', message: '工作区不存在', message_en: 'The workspace does not exist.'};
    }
    return workspace;
  }

  function checkName(name) {
    if (typeof name !== 'string' || name.trim() === '' || name.length > 200) {
      throw invalid('名称需为 1–200 个字符', 'Names must have 1 to 200 characters.');
    }
    return name.trim();
  }

  const apply = {
    create_workspace(mutation) {
      const id = `ws-new-${state.nextId++}`;
      state.workspaces.push({id, name: checkName(mutation.name), members: new Set(mutation.resource_ids ?? [])});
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
          throw {code: 'resource_unavailable', message: '资料不可用', message_en: 'The resource is unavailable.'};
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
        id, name, location: mutation.url, modified_at: now,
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
  };

  const handlers = {
    overview: () => ({
      ...triple(),
      sqlite_version: '3.40.1',
      roots: state.roots,
      file_grants: state.file_grants,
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
  };

  return {
    state,
    handlers,
    triple,
    // Lets the library announce its changes through the bridge's events.
    attach(bridge) {
      emit = (event, payload) => bridge.emit(event, payload);
    },
    DAY,
  };
}
