// The items of the workspace and resource context menus.
import {textChooser} from '../i18n.js';

function workspaceMenu(target, {overview, operations, t}) {
  const workspace = overview?.workspaces.find((candidate) => candidate.id === target.id);
  const record = {id: target.id, name: workspace ? workspace.name : ''};
  return {
    label: t('工作区操作', 'Workspace actions'),
    items: [
      {label: t('改名', 'Rename'), run: () => operations.openForm({kind: 'rename', ...record})},
      {
        label: t('删除工作区', 'Delete workspace'),
        destructive: true,
        run: () => operations.openForm({kind: 'delete', ...record}),
      },
    ],
  };
}

function resourceMenu(target, {view, page, operations, t}) {
  const item = page?.items.find((candidate) => candidate.id === target.id);
  if (!item) {
    return {label: t('资料操作', 'Resource actions'), items: []};
  }
  const available = item.status === 'available';
  const web = item.kind === 'web';
  const items = [
    {label: t('打开', 'Open'), disabled: !available, run: () => operations.activateResource(item)},
    web
      ? {
          label: t('编辑链接', 'Edit link'),
          run: () =>
            operations.openForm({kind: 'web', id: item.id, name: item.name, url: item.location}),
        }
      : {
          label: t('显示原始位置', 'Reveal original'),
          disabled: !available,
          run: () => operations.reveal(item),
        },
  ];
  if (item.status !== 'permission_denied') {
    items.push(
      {
        label: item.favorite ? t('取消收藏', 'Unfavorite') : t('收藏', 'Favorite'),
        run: () => operations.toggleFavorite(item),
      },
      {
        label: t('加入工作区', 'Add to workspace'),
        disabled: !available,
        run: () => operations.openForm({kind: 'link', resourceIds: [item.id]}),
      },
    );
  }
  if (view === 'workspace') {
    items.push({
      label: t('从此工作区移除', 'Remove from this workspace'),
      run: () => operations.removeFromWorkspace([item.id]),
    });
  }
  if (web) {
    items.push({
      label: t('删除已保存的链接', 'Delete saved link'),
      destructive: true,
      run: () => operations.openForm({kind: 'deleteweb', id: item.id, name: item.name}),
    });
  }
  return {label: t('资料操作', 'Resource actions'), items};
}

// {label, items} of the menu for `target` ({kind "workspace", id} or {kind "resource", id,
// status}); `context`: {lang, view, page, overview, operations}.
export function menuItemsFor(target, context) {
  const full = {...context, t: textChooser(context.lang)};
  return target.kind === 'workspace' ? workspaceMenu(target, full) : resourceMenu(target, full);
}
