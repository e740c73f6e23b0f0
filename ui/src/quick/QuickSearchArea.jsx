// The top bar's search area: the global search field, and while it is open the quick search
// dialog around it over a dimmed backdrop. It holds the quick search's state, so that typing and
// the answers redraw this area alone.
import {useQuickSearch} from '../app/useQuickSearch.js';
import {isScanning} from '../library/catalogStatus.js';
import {SearchIcon} from '../components/icons.js';
import {QuickSearchPanel} from './QuickSearchPanel.jsx';

function keyHint() {
  const platform = typeof navigator !== 'undefined' ? String(navigator.platform ?? '') : '';
  return `${platform.includes('Mac') ? '⌘' : 'Ctrl'} K`;
}

// `engine`: what the search needs of the window ({client, catalogRef, actionsRef, compositionEnd,
// resetCounter, refreshCounter}), the window's open flag (`open`, `setOpen`) and `handle`, the
// ref through which the window reaches the quick search.
export function QuickSearchArea({app, engine}) {
  const {t, lang, shell, nav, overview, terms, busy} = app;
  const {handle, ...inputs} = engine;
  const quick = useQuickSearch({...inputs, shell, nav, overviewLoaded: Boolean(overview)});
  handle.current = quick;
  const {open, highlighted} = quick;
  const workspace = nav.workspaceId;
  const workspaceName =
    overview?.workspaces.find((candidate) => candidate.id === nav.workspaceId)?.name ?? null;
  const guide = open ? app.folderGuide('quick') : null;
  const dialogProps = open
    ? {role: 'dialog', 'aria-modal': true, 'aria-label': t('快捷搜索', 'Quick search')}
    : {};
  return (
    <>
      <div
        className="quick-backdrop"
        data-open={open}
        aria-hidden="true"
        onMouseDown={open ? quick.closeQuickSearch : undefined}
      />
      <div
        ref={quick.area}
        className={`search-area${open ? ' quick-dialog' : ''}`}
        {...dialogProps}
        onKeyDown={quick.onAreaKeyDown}
      >
        <div className="search-field">
          <SearchIcon size={open ? 20 : 16} aria-hidden="true" />
          <input
            ref={quick.field}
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
            value={quick.text}
            onChange={quick.fieldHandlers.onChange}
            onClick={quick.fieldHandlers.onClick}
            onFocus={quick.fieldHandlers.onFocus}
            onKeyDown={quick.fieldHandlers.onKeyDown}
            onCompositionStart={quick.fieldHandlers.onCompositionStart}
            onCompositionEnd={quick.fieldHandlers.onCompositionEnd}
          />
          <kbd className="search-key-hint" aria-hidden="true">
            {keyHint()}
          </kbd>
        </div>
        {open && (
          <QuickSearchPanel
            lang={lang}
            t={t}
            kind={quick.kind}
            onKind={quick.chooseKind}
            onClose={quick.closeQuickSearch}
            query={quick.text}
            searching={quick.searching}
            busy={busy}
            results={quick.results}
            active={quick.active}
            highlighted={highlighted}
            scope={quick.scope}
            workspace={workspace}
            workspaceName={workspaceName}
            addIntent={quick.addMode}
            scanning={isScanning(overview)}
            hasLocations={terms.hasLocations}
            folderGuide={guide}
            folderReading={Boolean(guide?.props.reading)}
            folderError={quick.folderError}
            onScope={quick.chooseScope}
            onActive={quick.setActive}
            onActivate={quick.activate}
            onAllResults={quick.addMode ? undefined : app.openFullSearch}
          />
        )}
      </div>
    </>
  );
}
