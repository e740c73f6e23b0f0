// One activity of the timeline, and the badge of a resource.
import {isUsableTime} from '../calendar/dates.js';
import {formatDate} from '../components/format.js';
import {FolderIcon, GlobeIcon, PlainDocumentIcon} from '../components/icons.js';
import {localeOf} from '../i18n.js';
import {badgeExtension, kindLabel, timelineResourceType} from './timelineTerms.js';

const LETTERS = {document: 'W', sheet: 'X', pdf: 'PDF', slides: 'P'};

export function TimelineResourceBadge({resource}) {
  const type = timelineResourceType(resource);
  const letter = LETTERS[type];
  let picture = <PlainDocumentIcon size={18} />;
  if (letter) {
    picture = <span className="badge-letter">{letter}</span>;
  } else if (type === 'web') {
    picture = <GlobeIcon size={18} />;
  }
  const extension = type === 'file' ? badgeExtension(resource) : '';
  return (
    <span className={`timeline-resource-icon timeline-resource-${type}`} aria-hidden="true">
      {picture}
      {extension && <small>{extension}</small>}
    </span>
  );
}

function momentText(time, lang) {
  return formatDate(time, localeOf(lang), {
    year: 'numeric',
    month: 'short',
    day: 'numeric',
    hour: '2-digit',
    minute: '2-digit',
  });
}

// The observation note of an event seen on disk, as lines of text.
export function observationLines(activity, t, lang) {
  if (activity.source !== 'filesystem') {
    return [];
  }
  const modified = activity.file_modified_at ?? 0;
  const usable = isUsableTime(modified);
  const observed = t('本应用发现：', 'Observed: ') + momentText(activity.at, lang);
  if (activity.kind === 'file_modified' && usable) {
    return [t('文件最后修改：', 'File modified: ') + momentText(modified, lang), observed];
  }
  if (activity.kind === 'file_discovered') {
    const lines = [
      t('首次发现，不代表文件创建时间', 'First discovered, not the file creation time'),
    ];
    if (usable) {
      lines.push(t('文件最后修改：', 'File modified: ') + momentText(modified, lang));
    }
    return lines;
  }
  return [observed];
}

function WorkspaceButtons({resource, workspaces, onWorkspace}) {
  const ids = new Set(resource?.workspace_ids ?? []);
  const holding = workspaces.filter((workspace) => ids.has(workspace.id));
  if (holding.length === 0) {
    return null;
  }
  return (
    <>
      {holding.slice(0, 2).map((workspace) => (
        <button
          key={workspace.id}
          type="button"
          className="timeline-workspace"
          onClick={() => onWorkspace(workspace.id)}
        >
          {workspace.name}
        </button>
      ))}
      {holding.length > 2 && <span className="timeline-workspace-more">+{holding.length - 2}</span>}
    </>
  );
}

export function TimelineEntry({event, t, lang, workspaces, onOpen, onReveal, onWorkspace}) {
  const {activity, resource} = event;
  const title = activity.name || resource?.name || '';
  const available = resource?.status === 'available';
  const discovered = activity.kind === 'file_discovered';
  let unavailable = null;
  if (resource && resource.status !== 'available') {
    unavailable =
      resource.status === 'identity_unconfirmed'
        ? t('身份待确认', 'Identity unconfirmed')
        : t('原件暂不可用', 'Original unavailable');
  }
  const lines = observationLines(activity, t, lang);
  return (
    <article className={`timeline-entry${discovered ? ' timeline-entry-discovered' : ''}`}>
      <time dateTime={new Date(event.effective_at).toISOString()}>
        {formatDate(event.effective_at, localeOf(lang), {hour: '2-digit', minute: '2-digit'})}
      </time>
      <div className="timeline-card">
        {resource ? (
          <TimelineResourceBadge resource={resource} />
        ) : (
          <span className="timeline-resource-icon timeline-resource-app" aria-hidden="true">
            <FolderIcon size={18} />
          </span>
        )}
        <div className="timeline-card-body">
          <div className="timeline-card-title">
            <span className={`timeline-event-kind timeline-kind-${activity.kind}`}>
              {t(...kindLabel(activity.kind))}
            </span>
            <strong title={title}>{title}</strong>
          </div>
          <div className="timeline-meta">
            <span>
              {activity.source === 'filesystem'
                ? t('来自文件系统', 'From file system')
                : t('来自本应用', 'From FernCrest')}
            </span>
            <WorkspaceButtons
              resource={resource}
              workspaces={workspaces}
              onWorkspace={onWorkspace}
            />
            {unavailable && <span className="timeline-unavailable">{unavailable}</span>}
          </div>
          {lines.length > 0 && (
            <p className="timeline-observation">
              {lines.map((line) => (
                <span key={line}>{line}</span>
              ))}
            </p>
          )}
        </div>
        {resource && (
          <div className="timeline-actions">
            <button
              type="button"
              className="button small"
              disabled={!available}
              aria-label={t('打开 ', 'Open ') + resource.name}
              onClick={() => onOpen(resource)}
            >
              {resource.kind === 'web' ? t('打开网页', 'Open link') : t('打开文件', 'Open file')}
            </button>
            {resource.kind === 'file' && (
              <button
                type="button"
                className="button small"
                disabled={!available}
                aria-label={t('定位 ', 'Reveal ') + resource.name}
                onClick={() => onReveal(resource)}
              >
                {t('定位', 'Reveal')}
              </button>
            )}
          </div>
        )}
      </div>
    </article>
  );
}
