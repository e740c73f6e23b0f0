// The home view's column of personal widgets: the space companion and the scratch notes.
import {useCallback, useEffect, useRef, useState} from 'react';
import {useAppState, useServices, useText} from '../app/AppContext.jsx';
import {useNotes} from '../app/NotesContext.js';
import {errorText} from '../client/errors.js';
import {CloseIcon, PinIcon, PlusIcon, BinIcon, UnpinIcon} from '../components/icons.js';
import {NOTE_LIMIT, SHOWN_NOTES, isUnsaved, orderedDrafts} from '../app/useScratchNotes.js';

function PottedPlant({label}) {
  return (
    <svg viewBox="0 0 360 230" role="img" aria-label={label} className="companion-picture">
      <rect width="360" height="230" rx="18" fill="#e7f1ea" />
      <circle cx="290" cy="52" r="26" fill="#f6e7b8" />
      <path d="M0 188 C 90 170, 250 205, 360 180 L 360 230 L 0 230 Z" fill="#d6e7da" />
      <path
        d="M180 150 C 176 118, 168 92, 150 70"
        stroke="#2d6a4f"
        strokeWidth="5"
        fill="none"
        strokeLinecap="round"
      />
      <path
        d="M180 150 C 186 114, 198 90, 222 74"
        stroke="#2d6a4f"
        strokeWidth="5"
        fill="none"
        strokeLinecap="round"
      />
      <ellipse cx="144" cy="66" rx="30" ry="15" transform="rotate(-35 144 66)" fill="#52a275" />
      <ellipse cx="228" cy="70" rx="30" ry="15" transform="rotate(30 228 70)" fill="#3f8f63" />
      <ellipse cx="170" cy="104" rx="24" ry="11" transform="rotate(-60 170 104)" fill="#6bb58a" />
      <ellipse cx="196" cy="108" rx="24" ry="11" transform="rotate(55 196 108)" fill="#52a275" />
      <path
        d="M138 148 H 222 L 212 202 Q 210 210 202 210 H 158 Q 150 210 148 202 Z"
        fill="#c9835b"
      />
      <rect x="132" y="140" width="96" height="16" rx="6" fill="#b5704b" />
      <circle cx="168" cy="178" r="3.5" fill="#5b3420" />
      <circle cx="192" cy="178" r="3.5" fill="#5b3420" />
      <path
        d="M172 190 Q 180 197 188 190"
        stroke="#5b3420"
        strokeWidth="3"
        fill="none"
        strokeLinecap="round"
      />
    </svg>
  );
}

function Companion({t, open, onToggle}) {
  return (
    <section className="companion-card" aria-label={t('空间伙伴', 'Space companion')}>
      <div className="widget-heading">
        <h2>🌱 {t('空间伙伴', 'Space companion')}</h2>
        <button type="button" className="text-button" aria-expanded={open} onClick={onToggle}>
          {open ? t('收起', 'Hide') : t('展开', 'Show')}
        </button>
      </div>
      <div className="companion-reveal" hidden={!open} inert={!open}>
        <PottedPlant label={t('盆栽空间伙伴', 'A friendly potted plant')} />
        <p>{t('留一个安静的角落，继续手头的工作。', 'A quiet corner for the work at hand.')}</p>
      </div>
    </section>
  );
}

function noteStatus(draft, t) {
  if (draft.error) {
    return t('保存失败，草稿未提交', 'Save failed. Draft not committed');
  }
  if (draft.saving || isUnsaved(draft)) {
    return t('保存中…', 'Saving…');
  }
  return t('已保存', 'Saved');
}

// `focus`: the note was just made; its text area takes the focus once drawn.
function Note({draft, t, lang, actions, focus, onFocused}) {
  const id = draft.note.id;
  const conflict = draft.error && draft.error.code === 'conflict';
  const area = useRef(null);
  useEffect(() => {
    if (focus) {
      area.current?.focus();
      onFocused();
    }
  }, [focus, onFocused]);
  return (
    <div className={`scratch-note${draft.pinned ? ' pinned' : ''}${draft.error ? ' failed' : ''}`}>
      <textarea
        ref={area}
        aria-label={t('便签正文 ', 'Note text ') + id}
        placeholder={t('写点什么…', 'Write a note…')}
        value={draft.text}
        maxLength={NOTE_LIMIT}
        disabled={draft.deleted}
        onChange={(event) => actions.editText(id, event.target.value)}
      />
      <div className="scratch-note-bar">
        <span className="scratch-note-status" role={draft.error ? undefined : 'status'}>
          {noteStatus(draft, t)}
        </span>
        {draft.error && (
          <button type="button" className="text-button" onClick={() => actions.retry(id)}>
            {t('重试', 'Retry')}
          </button>
        )}
        <button
          type="button"
          className="icon-button"
          aria-pressed={draft.pinned}
          disabled={draft.deleted}
          aria-label={draft.pinned ? t('取消置顶', 'Unpin') : t('置顶', 'Pin')}
          title={draft.pinned ? t('取消置顶', 'Unpin') : t('置顶', 'Pin')}
          onClick={() => actions.togglePin(id)}
        >
          {draft.pinned ? (
            <UnpinIcon size={15} aria-hidden="true" />
          ) : (
            <PinIcon size={15} aria-hidden="true" />
          )}
        </button>
        <button
          type="button"
          className="icon-button"
          disabled={draft.deleted}
          aria-label={t('删除便签', 'Delete note')}
          title={t('删除便签', 'Delete note')}
          onClick={() => actions.deleteNote(id)}
        >
          <BinIcon size={15} aria-hidden="true" />
        </button>
      </div>
      {draft.error && (
        <div className="scratch-note-error" role="alert">
          <p>{errorText(draft.error, lang)}</p>
          {conflict && (
            <button type="button" className="button small" onClick={() => actions.keepAsNew(id)}>
              {t('保留为新便签', 'Keep as new note')}
            </button>
          )}
        </div>
      )}
    </div>
  );
}

function Notes({t, lang, shell, notes}) {
  const {actions, loadError, showAll} = notes;
  const ordered = orderedDrafts(notes.drafts);
  const shown = showAll ? ordered : ordered.slice(0, SHOWN_NOTES);
  const [focusId, setFocusId] = useState(null);
  const focused = useCallback(() => setFocusId(null), []);

  // A new note comes first after the pinned ones; when those fill the short list, all are shown
  // so that the new one can be typed into at once.
  function addNote() {
    const pinned = notes.drafts.filter((draft) => draft.pinned).length;
    if (!showAll && pinned >= SHOWN_NOTES) {
      actions.toggleShowAll();
    }
    setFocusId(actions.newNote());
  }
  return (
    <section className="notes-card" aria-label={t('工作便签', 'Scratch notes')}>
      <div className="widget-heading">
        <h2>{t('工作便签', 'Scratch notes')}</h2>
        <button
          type="button"
          className="icon-button"
          aria-label={t('新建便签', 'New note')}
          title={t('新建便签', 'New note')}
          disabled={!shell || notes.scope === ''}
          onClick={addNote}
        >
          <PlusIcon size={16} aria-hidden="true" />
        </button>
      </div>
      {loadError && (
        <div className="scratch-note-error" role="alert">
          <p>{errorText(loadError, lang)}</p>
          <button type="button" className="button small" onClick={actions.reload}>
            {t('重新读取', 'Reload')}
          </button>
        </div>
      )}
      {ordered.length === 0 && (
        <p className="notes-empty">
          {t('随手记下，不必先建工作区。', 'Jot something down, with no workspace required.')}
        </p>
      )}
      {shown.map((draft) => (
        <Note
          key={draft.note.id}
          draft={draft}
          t={t}
          lang={lang}
          actions={actions}
          focus={draft.note.id === focusId}
          onFocused={focused}
        />
      ))}
      {ordered.length > SHOWN_NOTES && (
        <button type="button" className="text-button notes-toggle" onClick={actions.toggleShowAll}>
          {showAll ? (
            <>
              <CloseIcon size={14} aria-hidden="true" />
              {t('收起全部便签', 'Collapse notes')}
            </>
          ) : (
            t('查看全部便签', 'View all notes')
          )}
        </button>
      )}
      <p className="note-promise">
        {t(
          '已保存内容重启可取回。保存失败时请重试；强制退出可能丢失未提交草稿。',
          'Saved notes survive restart. Retry failed saves; forcing quit can lose uncommitted drafts.',
        )}
      </p>
    </section>
  );
}

export function HomeWidgets() {
  const {shell} = useServices();
  const {t, lang} = useText();
  const {notes} = useNotes();
  return (
    <aside className="home-widgets" aria-label={t('个人小组件', 'Personal widgets')}>
      <Companion t={t} open={notes.companionOpen} onToggle={notes.actions.toggleCompanion} />
      <Notes t={t} lang={lang} shell={shell} notes={notes} />
    </aside>
  );
}

// While a close request waits for the notes, and when saving them failed: the window stays open
// with the choice to retry or to quit without saving.
export function ExitNotice() {
  const {t} = useText();
  const {exit} = useNotes();
  const view = useAppState((state) => state.nav.view);
  if (exit.exitState === 'saving') {
    return (
      <div className="note-exit-error saving" role="status">
        <p>{t('正在保存便签，保存后退出…', 'Saving notes before quitting…')}</p>
      </div>
    );
  }
  if (exit.exitState !== 'blocked') {
    return null;
  }
  const message =
    view === 'home'
      ? t(
          '便签保存失败，草稿仍在。应用尚未退出。',
          'A note could not be saved. The app remains open.',
        )
      : t(
          '便签保存失败，草稿仍在。请返回个人工作台重试，应用尚未退出。',
          'A note could not be saved. Return to the workbench to retry. The app remains open.',
        );
  return (
    <div className="note-exit-error" role="alert">
      <p>{message}</p>
      <button type="button" className="button small subtle-danger" onClick={exit.quitWithoutSaving}>
        {t('不保存并退出', 'Quit without saving')}
      </button>
    </div>
  );
}
