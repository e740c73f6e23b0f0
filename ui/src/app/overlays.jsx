// The overlays drawn after the window's shell, registered in one place and in drawing order.
// Each takes the App's view context as `app` and draws nothing when it has nothing to show.
import {ActionForm} from '../actions/ActionForm.jsx';
import {BatchReport} from '../actions/BatchReport.jsx';
import {ContextMenu} from '../components/ContextMenu.jsx';
import {Toast} from '../shell/Notices.jsx';

function ContextMenuOverlay({app}) {
  const menu = app.actions.contextMenu;
  if (!menu) {
    return null;
  }
  return <ContextMenu anchor={menu.anchor} label={menu.label} items={menu.items} onClose={app.actions.closeContextMenu} />;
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

function ToastOverlay({app}) {
  return app.toast ? <Toast text={app.t(...app.toast)} /> : null;
}

export const OVERLAYS = [
  ['context-menu', ContextMenuOverlay],
  ['action-form', ActionFormOverlay],
  ['batch-report', BatchReportOverlay],
  ['toast', ToastOverlay],
];
