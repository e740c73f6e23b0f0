// What the components reach of the App: the shared state (read with useAppState, which draws a
// component again only when what it reads changed) and the areas' operations (useServices).
import {createContext, useContext, useMemo} from 'react';
import {catalogTerms} from '../components/folderGuide.js';
import {textChooser} from '../i18n.js';
import {useStoreValue} from './store.js';

export const AppContext = createContext(null);

export function useServices() {
  return useContext(AppContext);
}

// `select` answers a stored value or a primitive (see store.js).
export function useAppState(select) {
  return useStoreValue(useContext(AppContext).store, select);
}

// The interface language and its text chooser t(zh, en).
export function useText() {
  const lang = useAppState((state) => state.lang);
  const t = useMemo(() => textChooser(lang), [lang]);
  return {lang, t};
}

// The terms of the shown overview (active locations, grants, whether any exists).
export function useCatalogTerms() {
  const overview = useAppState((state) => state.overview);
  return useMemo(() => catalogTerms(overview), [overview]);
}
