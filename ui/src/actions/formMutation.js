// The one change an action form asks for, by the form's kind.
import {completeUrl} from './completeUrl.js';

export const NAME_LIMIT = 200;

// `form`: the form record; `fields`: {name, address, target}; `source`: the workspace shown in
// the workspace view, else null. Returns the Mutation, or null when a target is still missing.
export function formMutation(form, fields, source) {
  const {name, address, target} = fields;
  switch (form.kind) {
    case 'workspace': {
      const mutation = {type: 'create_workspace', name};
      if (form.resourceIds && form.resourceIds.length > 0) {
        mutation.resource_ids = form.resourceIds;
      }
      return mutation;
    }
    case 'rename':
      return {type: 'rename_workspace', id: form.id, name};
    case 'delete':
      return {type: 'delete_workspace', id: form.id};
    case 'web':
      return {
        type: 'save_web',
        id: form.id ?? null,
        name,
        url: completeUrl(address),
        workspace_id: form.id ? null : source,
      };
    case 'deleteweb':
      return {type: 'delete_web', id: form.id};
    case 'link':
      return target ? {type: 'link', workspace_id: target, resource_ids: form.resourceIds} : null;
    case 'transfer':
      return target ? {type: 'transfer', source, target, resource_ids: form.resourceIds} : null;
    default:
      return null;
  }
}

// The form's own constraints: required texts present, a name of at most 200 UTF-16 units.
export function formFieldsValid(form, fields) {
  if (form.kind === 'web' && fields.address === '') {
    return false;
  }
  if (['web', 'workspace', 'rename'].includes(form.kind)) {
    return fields.name !== '' && fields.name.length <= NAME_LIMIT;
  }
  return true;
}
