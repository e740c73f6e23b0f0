// The folder guide of a place ("home", "full" or "quick"): the card that invites a first folder
// or tells the state of the one chosen last. From the quick search a failed pick stays inside the
// dialog; after a pick the focus goes back to the field of the place.
import {useAppState, useServices, useText} from '../app/AppContext.jsx';
import {folderGuideFor} from '../components/folderGuide.js';
import {FolderGuide} from '../components/FolderGuide.jsx';

// {element, reading} of the place's guide, or null when the place shows none.
export function usePlaceGuide(place) {
  const {shell, actions, quick, search, store} = useServices();
  const {t} = useText();
  const overview = useAppState((state) => state.overview);
  const view = useAppState((state) => state.nav.view);
  const itemsShown = useAppState((state) => Boolean(state.page && state.page.items.length > 0));
  const picked = useAppState((state) => state.pickedLocation);
  const busy = useAppState((state) => state.busy);
  const rescanning = useAppState((state) => state.rescanning);
  const guide = folderGuideFor(place, {shell, overview, view, itemsShown}, picked);
  if (!guide) {
    return null;
  }
  const pickOptions = {
    quick: {
      onFailed: (error) => quick.setFolderError({cause: error}),
      afterPick: () => store.get().quick.open && quick.focusField(),
    },
    full: {afterPick: search.focusQueryField},
  }[place];
  const onSelect = guide.rescan
    ? () => actions.rescanLocations()
    : (suggestion) => {
        quick.setFolderError(null);
        actions.pickLocation(suggestion, pickOptions);
      };
  const element = (
    <FolderGuide
      title={t(...guide.title)}
      detail={guide.detail && t(...guide.detail)}
      action={guide.action && t(...guide.action)}
      disabled={busy || (guide.rescan && rescanning)}
      onSelect={onSelect}
      t={t}
      compact={guide.compact}
      suggestions={guide.suggestions}
      reading={guide.reading}
    />
  );
  return {element, reading: guide.reading};
}
