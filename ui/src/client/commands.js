// The command facade: the one way the interface reaches the back end. Each entry sends one
// command with exactly one JSON argument object (top-level keys lowerCamelCase, keys inside
// records snake_case) and resolves with the command's result or rejects with its error.
import {invoke as shellInvoke} from '../bridge/transport.js';
import {errorCode, localErrors} from './errors.js';

const LAST_REQUEST_ID = 4294967295;

// A new random UUID version 4 text from the web view's cryptographic source.
export function newUuid() {
  const source = globalThis.crypto;
  if (typeof source.randomUUID === 'function') {
    return source.randomUUID();
  }
  const bytes = source.getRandomValues(new Uint8Array(16));
  bytes[6] = (bytes[6] & 0x0f) | 0x40;
  bytes[8] = (bytes[8] & 0x3f) | 0x80;
  const hex = [...bytes].map((b) => b.toString(16).padStart(2, '0')).join('');
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

// Builds the facade over `invoke` (command name, argument object) → promise. The page uses the
// one client below; tests make their own so that the session and the request ids start afresh.
export function createCommandClient(invoke, {firstRequestId = 0} = {}) {
  let sessionCall = null;
  let lastRequestId = firstRequestId;

  // The one pending or settled begin_search_session call of this page, made on first use. A
  // failed call is forgotten (only if it is still the held one), so the next use asks again.
  function searchSession() {
    if (sessionCall === null) {
      const call = invoke('begin_search_session', {});
      sessionCall = call;
      call.catch(() => {
        if (sessionCall === call) {
          sessionCall = null;
        }
      });
    }
    return sessionCall;
  }

  // 1, 2, 3, … shared by both search lanes; never wraps.
  function nextSearchRequestId() {
    if (lastRequestId >= LAST_REQUEST_ID) {
      throw localErrors.requestIdsExhausted;
    }
    lastRequestId += 1;
    return lastRequestId;
  }

  async function withSession(command, request) {
    const session = await searchSession();
    return invoke(command, {request, session});
  }

  async function cancelSearch(lane, requestId) {
    if (sessionCall === null) {
      return false;
    }
    const session = await sessionCall;
    return invoke('cancel_search', {lane, requestId, session});
  }

  // Cancels without waiting; only a failure other than search_cancelled is worth a warning,
  // and never the user's attention.
  function cancelSearchQuietly(lane, requestId) {
    cancelSearch(lane, requestId).catch((error) => {
      if (errorCode(error) !== 'search_cancelled') {
        console.warn('搜索取消失败', error);
      }
    });
  }

  const commands = Object.freeze({
    updateStatus: () => invoke('update_status', {}),
    checkUpdate: (download = false) => invoke('check_update', {download}),
    setUpdateAutomatic: (enabled) => invoke('set_update_automatic', {enabled}),
    installUpdate: (resume) => invoke('install_update', {resume}),
    takeUpdateResume: () => invoke('take_update_resume', {}),
    notes: () => invoke('notes', {}),
    writeNote: (request) => invoke('write_note', {request}),
    searchPage: (request) => withSession('search_page', request),
    cancelSearch,
    timeline: (request) => invoke('timeline', {request}),
    webMetadata: (url) => invoke('fetch_web_metadata', {url}),
    importDrop: (token, workspaceId, authorize, language) =>
      invoke('import_drop', {token, workspaceId, authorize, language}),
    cancelDrop: (token) => invoke('cancel_drop', {token}),
    pickFiles: (workspaceId, language) => invoke('pick_files', {workspaceId, language}),
    overview: () => invoke('overview', {}),
    documentTracking: () => invoke('document_tracking', {}),
    setDocumentTracking: (rootId, enabled) => invoke('set_document_tracking', {rootId, enabled}),
    resources: (query) => invoke('resources', {query}),
    search: (request) => withSession('search', request),
    // Every call is a new operation: a retried change gets a new id too.
    mutate: (mutation) => invoke('mutate', {request: {operation_id: newUuid(), mutation}}),
    pickRoot: (language, suggestion = null) => invoke('pick_root', {language, suggestion}),
    rescan: () => invoke('rescan', {}),
    open: (id) => invoke('open_resource', {id}),
    reveal: (id) => invoke('reveal_resource', {id}),
    relink: (id, language) => invoke('pick_relink', {id, language}),
    backup: (language) => invoke('backup', {language}),
    restore: (language) => invoke('restore', {language}),
  });

  return {commands, searchSession, nextSearchRequestId, cancelSearchQuietly};
}

// The page's client, over the shell's bridge: one search session holder and one request-id
// counter for the life of the page. An App takes the client current when it mounts.
let pageClient = createCommandClient(shellInvoke);

export function currentPageClient() {
  return pageClient;
}

// Starts the page's client afresh, as a page load does (no session yet, request ids from
// `firstRequestId`). For the tests and the development harness, which mount the App again
// without loading the page again.
export function renewPageClient(options) {
  pageClient = createCommandClient(shellInvoke, options);
  return pageClient;
}
