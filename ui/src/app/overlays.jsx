// The overlays drawn after the window's shell, registered in one place and in drawing order.
// Each takes the App's view context as `app` and draws nothing when it has nothing to show.
import {ActionForm} from '../actions/ActionForm.jsx';
import {BatchReport} from '../actions/BatchReport.jsx';
import {ContextMenu} from '../components/ContextMenu.jsx';
import {DragPreview, DropHint, ImportSummary} from '../drops/DropOverlays.jsx';
import {Toast} from '../shell/Notices.jsx';
import {UpdateReadyBanner, UpdateScreen} from '../updates/UpdateSettings.jsx';

function ContextMenuOverlay({app}) {
  const menu = app.actions.contextMenu;
  if (!menu) {
    return null;
  }
  return (
    <ContextMenu
      anchor={menu.anchor}
      label={menu.label}
      items={menu.items}
      onClose={app.actions.closeContextMenu}
    />
  );
}

function ActionFormOverlay({app}) {
  const {actions, overview, nav} = app;
  const form = actions.actionForm;
  if (!form) {
    return null;
  }
  return (
    <ActionForm
      key={`${form.kind}:${form.id ?? ''}`}
      form={form}
      lang={app.lang}
      busy={app.busy}
      error={app.banner}
      workspaces={overview ? overview.workspaces : []}
      source={nav.view === 'workspace' ? nav.workspaceId : null}
      shell={app.shell}
      webMetadata={app.commands.webMetadata}
      onClose={actions.closeActionForm}
      onSave={actions.submitMutation}
    />
  );
}

function BatchReportOverlay({app}) {
  const {report, closeReport} = app.actions;
  return report ? <BatchReport report={report} lang={app.lang} onDone={closeReport} /> : null;
}

function DropHintOverlay({app}) {
  const {drops} = app;
  return (
    <DropHint
      t={app.t}
      dragging={drops.filesDragging}
      preparing={drops.dropPreparing}
      onCancel={drops.cancelDrop}
    />
  );
}

function ImportSummaryOverlay({app}) {
  const summary = app.actions.importSummary;
  if (!summary) {
    return null;
  }
  return (
    <ImportSummary
      t={app.t}
      lang={app.lang}
      summary={summary}
      busy={app.busy}
      onAuthorize={app.drops.authorizeAndAdd}
      onClose={app.drops.closeSummary}
    />
  );
}

function DragPreviewOverlay({app}) {
  return app.rowDrag.drag ? <DragPreview t={app.t} drag={app.rowDrag.drag} /> : null;
}

function ToastOverlay({app}) {
  return app.toast ? <Toast text={app.t(...app.toast)} /> : null;
}

function UpdateBarOverlay({app}) {
  const {updates} = app;
  if (!updates.bannerShown) {
    return null;
  }
  return (
    <UpdateReadyBanner
      status={updates.status}
      language={app.lang}
      blocked={app.updateBusy}
      onInstall={updates.startUpdateInstall}
      onNotes={() => app.navigate('settings')}
      onLater={updates.later}
    />
  );
}

function UpdateScreenOverlay({app}) {
  return app.updates.overlay ? <UpdateScreen language={app.lang} shell={app.shell} /> : null;
}

export const OVERLAYS = [
  ['context-menu', ContextMenuOverlay],
  ['action-form', ActionFormOverlay],
  ['batch-report', BatchReportOverlay],
  ['drop-hint', DropHintOverlay],
  ['import-summary', ImportSummaryOverlay],
  ['drag-preview', DragPreviewOverlay],
  ['toast', ToastOverlay],
  ['update-bar', UpdateBarOverlay],
  ['update-screen', UpdateScreenOverlay],
];
