// The top bar's search area: the global search field, and while it is open the quick search
// dialog around it over a dimmed backdrop. It alone reads the quick search's state, so that
// typing and the answers redraw this area alone.
import {useAppState, useCatalogTerms, useServices, useText} from '../app/AppContext.jsx';
import {highlightedIndex, useQuickSearchEffects} from '../app/quickSearch.js';
import {isScanning} from '../library/catalogStatus.js';
import {usePlaceGuide} from '../library/PlaceGuide.jsx';
import {SearchIcon} from '../components/icons.js';
import {QuickSearchPanel} from './QuickSearchPanel.jsx';

function keyHint() {
  const platform = typeof navigator !== 'undefined' ? String(navigator.platform ?? '') : '';
  return `${platform.includes('Mac') ? '⌘' : 'Ctrl'} K`;
}

function Panel() {
  const services = useServices();
  const {quick, actions, navigation} = services;
  const {t, lang} = useText();
  const state = useAppState((current) => current.quick);
  const workspace = useAppState((current) => current.nav.workspaceId);
  const overview = useAppState((current) => current.overview);
  const busy = useAppState((current) => current.busy);
  const terms = useCatalogTerms();
  const guide = usePlaceGuide('quick');
  const workspaceName =
    overview?.workspaces.find((candidate) => candidate.id === workspace)?.name ?? null;
  return (
    <QuickSearchPanel
      lang={lang}
      t={t}
      kind={state.kind}
      onKind={quick.chooseKind}
      onClose={quick.closeQuickSearch}
      query={state.text}
      searching={state.searching}
      busy={busy}
      results={state.results}
      active={state.active}
      highlighted={highlightedIndex(state)}
      scope={state.scope}
      workspace={workspace}
      workspaceName={workspaceName}
      addIntent={state.addMode}
      scanning={isScanning(overview)}
      hasLocations={terms.hasLocations}
      folderGuide={guide?.element ?? null}
      folderReading={Boolean(guide?.reading)}
      folderError={state.folderError}
      onScope={quick.chooseScope}
      onActive={quick.setActive}
      onActivate={actions.activateResource}
      onAllResults={state.addMode ? undefined : navigation.openFullSearch}
    />
  );
}

export function QuickSearchArea() {
  const services = useServices();
  const {quick, shell} = services;
  const {attachArea, attachField, fieldHandlers, onAreaKeyDown, closeQuickSearch} = quick;
  const {t} = useText();
  const open = useAppState((current) => current.quick.open);
  const text = useAppState((current) => current.quick.text);
  const highlighted = useAppState((current) => highlightedIndex(current.quick));
  useQuickSearchEffects(services);
  const dialogProps = open
    ? {role: 'dialog', 'aria-modal': true, 'aria-label': t('快捷搜索', 'Quick search')}
    : {};
  return (
    <>
      <div
        className="quick-backdrop"
        data-open={open}
        aria-hidden="true"
        onMouseDown={open ? closeQuickSearch : undefined}
      />
      <div
        ref={attachArea}
        className={`search-area${open ? ' quick-dialog' : ''}`}
        {...dialogProps}
        onKeyDown={onAreaKeyDown}
      >
        <div className="search-field">
          <SearchIcon size={open ? 20 : 16} aria-hidden="true" />
          <input
            ref={attachField}
            type="text"
            role="combobox"
            autoComplete="off"
            spellCheck={false}
            aria-label={t('全局搜索', 'Global search')}
            placeholder={t('搜索文件、网页或工作区', 'Search files, links or workspaces')}
            aria-expanded={open}
            aria-controls={open ? 'search-results' : undefined}
            aria-activedescendant={
              open && highlighted >= 0 ? `search-result-${highlighted}` : undefined
            }
            disabled={!shell}
            value={text}
            onChange={fieldHandlers.onChange}
            onClick={fieldHandlers.onClick}
            onFocus={fieldHandlers.onFocus}
            onKeyDown={fieldHandlers.onKeyDown}
            onCompositionStart={fieldHandlers.onCompositionStart}
            onCompositionEnd={fieldHandlers.onCompositionEnd}
          />
          <kbd className="search-key-hint" aria-hidden="true">
            {keyHint()}
          </kbd>
        </div>
        {open && <Panel />}
      </div>
    </>
  );
}
