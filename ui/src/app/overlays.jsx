// The overlays drawn after the window, in drawing order. Each reads what it shows of the App and
// draws nothing when it has nothing to show.
import {ActionForm} from '../actions/ActionForm.jsx';
import {BatchReport} from '../actions/BatchReport.jsx';
import {menuItemsFor} from '../actions/contextMenuItems.js';
import {ContextMenu} from '../components/ContextMenu.jsx';
import {DragPreview, DropHint, ImportSummary} from '../drops/DropOverlays.jsx';
import {Toast} from '../shell/Notices.jsx';
import {UpdateReadyBanner, UpdateScreen} from '../updates/UpdateSettings.jsx';
import {updateBlocked} from './appState.js';
import {useAppState, useServices, useText} from './AppContext.jsx';
import {updateBannerShown} from './updates.js';

function ContextMenuOverlay() {
  const {actions} = useServices();
  const {lang} = useText();
  const menu = useAppState((state) => state.contextMenu);
  const view = useAppState((state) => state.nav.view);
  const page = useAppState((state) => state.page);
  const overview = useAppState((state) => state.overview);
  if (!menu) {
    return null;
  }
  const operations = {
    openForm: actions.setActionForm,
    toggleFavorite: actions.toggleFavorite,
    reveal: actions.reveal,
    relink: actions.relink,
    removeFromWorkspace: actions.removeFromWorkspace,
    activateResource: actions.activateResource,
  };
  const {label, items} = menuItemsFor(menu.target, {lang, view, page, overview, operations});
  return (
    <ContextMenu
      anchor={menu.anchor}
      label={label}
      items={items}
      onClose={actions.closeContextMenu}
    />
  );
}

function ActionFormOverlay() {
  const {shell, commands, actions} = useServices();
  const {lang} = useText();
  const form = useAppState((state) => state.actionForm);
  const busy = useAppState((state) => state.busy);
  const banner = useAppState((state) => state.banner);
  const overview = useAppState((state) => state.overview);
  const nav = useAppState((state) => state.nav);
  if (!form) {
    return null;
  }
  return (
    <ActionForm
      key={`${form.kind}:${form.id ?? ''}`}
      form={form}
      lang={lang}
      busy={busy}
      error={banner}
      workspaces={overview ? overview.workspaces : []}
      source={nav.view === 'workspace' ? nav.workspaceId : null}
      shell={shell}
      webMetadata={commands.webMetadata}
      onClose={actions.closeActionForm}
      onSave={actions.submitMutation}
    />
  );
}

function BatchReportOverlay() {
  const {actions} = useServices();
  const {lang} = useText();
  const report = useAppState((state) => state.report);
  return report ? <BatchReport report={report} lang={lang} onDone={actions.closeReport} /> : null;
}

function DropHintOverlay() {
  const {drops} = useServices();
  const {t} = useText();
  const dragging = useAppState((state) => state.filesDragging);
  const preparing = useAppState((state) => state.dropPreparing);
  return <DropHint t={t} dragging={dragging} preparing={preparing} onCancel={drops.cancelDrop} />;
}

function ImportSummaryOverlay() {
  const {drops} = useServices();
  const {t, lang} = useText();
  const summary = useAppState((state) => state.importSummary);
  const busy = useAppState((state) => state.busy);
  if (!summary) {
    return null;
  }
  return (
    <ImportSummary
      t={t}
      lang={lang}
      summary={summary}
      busy={busy}
      onAuthorize={drops.authorizeAndAdd}
      onClose={drops.closeSummary}
    />
  );
}

function DragPreviewOverlay() {
  const {t} = useText();
  const drag = useAppState((state) => state.drag);
  return drag ? <DragPreview t={t} drag={drag} /> : null;
}

function ToastOverlay() {
  const {t} = useText();
  const toast = useAppState((state) => state.toast);
  return toast ? <Toast text={t(...toast)} /> : null;
}

function UpdateBarOverlay() {
  const {updates, navigation} = useServices();
  const {lang} = useText();
  const shown = useAppState(updateBannerShown);
  const status = useAppState((state) => state.update.status);
  const blocked = useAppState(updateBlocked);
  if (!shown) {
    return null;
  }
  return (
    <UpdateReadyBanner
      status={status}
      language={lang}
      blocked={blocked}
      onInstall={updates.startUpdateInstall}
      onNotes={() => navigation.navigate('settings')}
      onLater={updates.later}
    />
  );
}

function UpdateScreenOverlay() {
  const {shell} = useServices();
  const {lang} = useText();
  const overlay = useAppState((state) => state.update.overlay);
  return overlay ? <UpdateScreen language={lang} shell={shell} /> : null;
}

export function Overlays() {
  return (
    <>
      <ContextMenuOverlay />
      <ActionFormOverlay />
      <BatchReportOverlay />
      <DropHintOverlay />
      <ImportSummaryOverlay />
      <DragPreviewOverlay />
      <ToastOverlay />
      <UpdateBarOverlay />
      <UpdateScreenOverlay />
    </>
  );
}
