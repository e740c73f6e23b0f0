// The activity view: a month calendar with the number of activities per day, the activities of
// the month or of one day grouped by day, and a panel to return to workspaces and resources.
import {useMemo, useState} from 'react';
import {dateKey, monthStart, parseDateKey} from '../calendar/dates.js';
import {MonthCalendar} from '../calendar/MonthCalendar.jsx';
import {errorText} from '../client/errors.js';
import {ChoiceField} from '../components/ChoiceField.jsx';
import {FilterTabs} from '../components/FilterTabs.jsx';
import {formatDate} from '../components/format.js';
import {
  ArrowIcon,
  CalendarIcon,
  ClockIcon,
  FolderIcon,
  RefreshIcon,
  SpinnerIcon,
} from '../components/icons.js';
import {localeOf, textChooser} from '../i18n.js';
import {TimelineEntry, TimelineResourceBadge} from './TimelineEntry.jsx';
import {
  calendarCounts,
  groupByDay,
  monthTotal,
  recentResources,
  timelineRequest,
} from './timelineTerms.js';
import {useTimelinePages} from './useTimelinePages.js';

const FILTERS = [
  ['all', '全部', 'All'],
  ['modified', '文件修改', 'Modified'],
  ['discovered', '首次发现', 'Discovered'],
  ['opened', '应用内打开', 'Opened'],
  ['system', '应用操作', 'App actions'],
];

function dayHeading(key, t, lang) {
  const today = dateKey(Date.now());
  const yesterday = dateKey(
    new Date(new Date().getFullYear(), new Date().getMonth(), new Date().getDate() - 1),
  );
  const date = formatDate(parseDateKey(key), localeOf(lang), {month: 'long', day: 'numeric'});
  if (key === today) {
    return `${t('今天', 'Today')} · ${date}`;
  }
  if (key === yesterday) {
    return `${t('昨天', 'Yesterday')} · ${date}`;
  }
  return date;
}

function rangeText(month, day, lang) {
  if (day) {
    return formatDate(parseDateKey(day), localeOf(lang), {
      year: 'numeric',
      month: 'long',
      day: 'numeric',
      weekday: 'short',
    });
  }
  return formatDate(month, localeOf(lang), {year: 'numeric', month: 'long'});
}

function CalendarPanel({
  t,
  lang,
  month,
  day,
  counts,
  page,
  error,
  loading,
  filter,
  basis,
  workspace,
  workspaces,
  onMonth,
  onDay,
  onFilter,
  onBasis,
  onWorkspace,
}) {
  let note = t('尚未读取活动日期', 'Activity dates have not been loaded');
  if (page) {
    const total = monthTotal(counts);
    note = lang === 'zh' ? `本月 ${total} 条记录` : `${total} activities this month`;
  } else if (error) {
    note = t('活动日期暂不可用', 'Activity dates unavailable');
  } else if (loading) {
    note = t('正在读取活动日期…', 'Loading activity dates…');
  }
  return (
    <aside className="timeline-calendar-panel">
      <MonthCalendar
        lang={lang}
        month={month}
        selected={day}
        counts={page ? counts : undefined}
        onSelect={(key) => onDay(key === day ? null : key)}
        onMonth={onMonth}
      />
      <div className="timeline-range-buttons">
        <button
          type="button"
          className={`button small${day ? '' : ' is-active'}`}
          onClick={() => onDay(null)}
        >
          {t('整月', 'Whole month')}
        </button>
        <button
          type="button"
          className="button small"
          onClick={() => {
            onMonth(monthStart(Date.now()));
            onDay(dateKey(Date.now()));
          }}
        >
          {t('今天', 'Today')}
        </button>
      </div>
      <p className="timeline-calendar-note">{note}</p>
      <section className="timeline-filters" aria-label={t('活动筛选', 'Activity filters')}>
        <h2>{t('活动筛选', 'Activity filters')}</h2>
        <FilterTabs
          t={t}
          label={t('活动类型', 'Activity type')}
          tabs={FILTERS}
          value={filter}
          onChange={onFilter}
          className="timeline-filter-buttons"
          onClass="is-active"
        />
        <ChoiceField
          label={t('工作区', 'Workspace')}
          value={workspace ?? ''}
          options={[
            {value: '', label: t('全部工作区', 'All workspaces')},
            ...workspaces.map((candidate) => ({value: candidate.id, label: candidate.name})),
          ]}
          onChange={(value) => onWorkspace(value || null)}
        />
        <ChoiceField
          label={t('时间维度', 'Time basis')}
          value={basis}
          options={[
            {value: 'file_modified', label: t('文件修改时间', 'File modification time')},
            {value: 'observed', label: t('本应用发现时间', 'Observed in FernCrest')},
          ]}
          onChange={onBasis}
        />
        <p className="timeline-basis-note">
          {t(
            '首次发现按收纳日期显示。工作区筛选按当前关联。',
            'Discoveries use their collection date. Workspace filters use current references.',
          )}
        </p>
      </section>
    </aside>
  );
}

function QuickPanel({t, workspaces, recent, page, error, onWorkspace, onOpen}) {
  let emptyRecent = t('尚未读取活动资料。', 'Activity resources have not been loaded.');
  if (error) {
    emptyRecent = t('活动资料暂不可用。', 'Activity resources unavailable.');
  } else if (page) {
    emptyRecent = t('当前时间范围内暂无资料。', 'No resources in this date range.');
  }
  return (
    <aside className="timeline-quick-panel" aria-label={t('快速返回', 'Quick return')}>
      <h2>{t('快速返回', 'Quick return')}</h2>
      <section>
        <h3>{t('我的工作区', 'My workspaces')}</h3>
        {workspaces.length === 0 ? (
          <p className="timeline-quick-empty">
            {t('创建工作区后，可从这里继续。', 'Your workspaces will appear here.')}
          </p>
        ) : (
          workspaces.slice(0, 6).map((workspace, index) => (
            <button
              key={workspace.id}
              type="button"
              className="timeline-quick-item"
              data-workspace-id={workspace.id}
              onClick={() => onWorkspace(workspace.id)}
            >
              <span className={`timeline-quick-folder tone-${index % 4}`} aria-hidden="true">
                <FolderIcon size={16} />
              </span>
              <span className="timeline-quick-name">{workspace.name}</span>
              <ArrowIcon size={14} aria-hidden="true" />
            </button>
          ))
        )}
      </section>
      <section>
        <h3>{t('最近活动资料', 'Recent activity resources')}</h3>
        {recent.length === 0 ? (
          <p className="timeline-quick-empty">{emptyRecent}</p>
        ) : (
          recent.map((resource) => (
            <button
              key={resource.id}
              type="button"
              className="timeline-quick-item"
              disabled={resource.status !== 'available'}
              onClick={() => onOpen(resource)}
            >
              <TimelineResourceBadge resource={resource} />
              <span className="timeline-quick-name" title={resource.name}>
                {resource.name}
              </span>
              <ArrowIcon size={14} aria-hidden="true" />
            </button>
          ))
        )}
      </section>
      <p className="timeline-footnote">
        {t('只显示当前已授权的资料', 'Only currently authorized resources')}
      </p>
    </aside>
  );
}

function Body({
  t,
  lang,
  page,
  loading,
  error,
  day,
  workspaces,
  onRetry,
  onMore,
  onWholeMonth,
  handlers,
}) {
  if (error) {
    return (
      <div className="timeline-error" role="alert">
        <p>{errorText(error.cause, lang)}</p>
        <button type="button" className="button" onClick={onRetry}>
          {t('重新加载', 'Try again')}
        </button>
      </div>
    );
  }
  if (!page && loading) {
    return (
      <div className="empty-state" role="status">
        <span className="empty-symbol loading" aria-hidden="true">
          <SpinnerIcon size={28} className="spin" />
        </span>
        <h3>{t('正在读取活动', 'Loading activity')}</h3>
        <p>{t('正在核对当前授权范围。', 'Checking your current authorized scope.')}</p>
      </div>
    );
  }
  if (!page || page.events.length === 0) {
    return (
      <div className="empty-state">
        <span className="empty-symbol" aria-hidden="true">
          <ClockIcon size={28} />
        </span>
        <h3>
          {day
            ? t('这一天暂无活动记录', 'No activity for this day')
            : t('这个月暂无活动记录', 'No activity for this month')}
        </h3>
        <p>
          {t(
            '仅展示已授权资料的可靠记录；可以更换日期或筛选条件。',
            'Only reliable records for authorized resources appear here. Try another date or filter.',
          )}
        </p>
        {day && (
          <button type="button" className="button" onClick={onWholeMonth}>
            {t('查看整月', 'View whole month')}
          </button>
        )}
      </div>
    );
  }
  return (
    <>
      {groupByDay(page.events).map((group) => {
        const heading = dayHeading(group.key, t, lang);
        return (
          <section key={group.key} className="timeline-day" aria-label={heading}>
            <h3>{heading}</h3>
            {group.events.map((event) => (
              <TimelineEntry
                key={event.activity.id}
                event={event}
                t={t}
                lang={lang}
                workspaces={workspaces}
                {...handlers}
              />
            ))}
          </section>
        );
      })}
      {page.has_more && (
        <button
          type="button"
          className="button timeline-load-more"
          disabled={loading}
          onClick={onMore}
        >
          {loading ? (
            <>
              <SpinnerIcon size={15} className="spin" aria-hidden="true" />
              {t('正在读取…', 'Loading…')}
            </>
          ) : (
            t('加载更多活动', 'Load more activity')
          )}
        </button>
      )}
    </>
  );
}

export function ActivityTimeline({
  lang,
  revision,
  refreshRevision = 0,
  onOpen,
  onReveal,
  onWorkspace,
  workspaces,
  workspacesReady = true,
  shell,
  commands,
}) {
  const t = textChooser(lang);
  const [month, setMonth] = useState(() => monthStart(Date.now()));
  const [day, setDay] = useState(null);
  const [filter, setFilter] = useState('all');
  const [basis, setBasis] = useState('file_modified');
  const [workspace, setWorkspace] = useState(null);
  const [reloadCounter, setReloadCounter] = useState(0);

  const request = useMemo(
    () => timelineRequest({month, day, filter, basis, workspace}),
    [month, day, filter, basis, workspace],
  );
  const pageKey = JSON.stringify([request, revision]);
  const {page, loading, error, loadMore} = useTimelinePages({
    shell,
    commands,
    request,
    pageKey,
    reloadCounter,
    refreshRevision,
  });
  const counts = useMemo(() => calendarCounts(page?.calendar), [page]);
  const recent = useMemo(() => recentResources(page ? page.events : []), [page]);

  // A workspace filter whose workspace is gone from the overview falls back to all workspaces.
  if (workspacesReady && workspace && !workspaces.some((candidate) => candidate.id === workspace)) {
    setWorkspace(null);
  }

  const workspaceName = workspace
    ? workspaces.find((candidate) => candidate.id === workspace)?.name
    : null;
  const retry = () => setReloadCounter((count) => count + 1);

  return (
    <section className="timeline-view" aria-label={t('文件活动时间线', 'File activity timeline')}>
      <CalendarPanel
        t={t}
        lang={lang}
        month={month}
        day={day}
        counts={counts}
        page={page}
        error={error}
        loading={loading}
        filter={filter}
        basis={basis}
        workspace={workspace}
        workspaces={workspaces}
        onMonth={(next) => {
          setMonth(next);
          setDay(null);
        }}
        onDay={setDay}
        onFilter={setFilter}
        onBasis={setBasis}
        onWorkspace={setWorkspace}
      />
      <div className="timeline-centre">
        <div className="timeline-heading">
          <div>
            <p className="eyebrow">{t('你的工作足迹', 'YOUR WORK, OVER TIME')}</p>
            <h1>{t('活动时间线', 'Activity timeline')}</h1>
            <p className="subtitle">
              {basis === 'file_modified'
                ? t(
                    '按文件最后修改时间回顾，发现与打开按应用记录时间。',
                    'Review file modification times; discoveries and opens use app record time.',
                  )
                : t(
                    '按本应用发现与操作时间，找回当时的工作资料。',
                    'Find your work by when FernCrest observed or opened it.',
                  )}
            </p>
          </div>
          <button
            type="button"
            className="icon-button timeline-refresh"
            aria-label={t('刷新时间线', 'Refresh timeline')}
            title={t('刷新时间线', 'Refresh timeline')}
            disabled={loading}
            onClick={retry}
          >
            <RefreshIcon size={17} className={loading ? 'spin' : undefined} aria-hidden="true" />
          </button>
        </div>
        <div className="timeline-range">
          <CalendarIcon size={16} aria-hidden="true" />
          <span>{rangeText(month, day, lang)}</span>
          {workspaceName && <span className="chip on">{workspaceName}</span>}
        </div>
        <Body
          t={t}
          lang={lang}
          page={page}
          loading={loading}
          error={error}
          day={day}
          workspaces={workspaces}
          onRetry={retry}
          onMore={loadMore}
          onWholeMonth={() => setDay(null)}
          handlers={{onOpen, onReveal, onWorkspace}}
        />
        <p className="timeline-closed-note">
          {t(
            '应用关闭期间只保留再次扫描确认的最新变化，不还原逐次编辑历史。',
            'Changes while the app is closed are confirmed at the next scan. Individual edits cannot be reconstructed.',
          )}
        </p>
      </div>
      <QuickPanel
        t={t}
        workspaces={workspaces}
        recent={recent}
        page={page}
        error={error}
        onWorkspace={onWorkspace}
        onOpen={onOpen}
      />
    </section>
  );
}
