import {useId} from 'react';
import {DownloadIcon, MonitorIcon, TextDocumentIcon} from './icons.js';

const SUGGESTIONS = [
  {key: 'desktop', zh: '桌面', en: 'Desktop', Icon: MonitorIcon},
  {key: 'downloads', zh: '下载', en: 'Downloads', Icon: DownloadIcon},
  {key: 'documents', zh: '文档', en: 'Documents', Icon: TextDocumentIcon},
];

// The three common folders a folder dialog can start in.
export function LocationSuggestions({t, disabled, onSelect}) {
  const captionId = useId();
  return (
    <div className="location-suggestions" role="group" aria-labelledby={captionId}>
      <span className="location-suggestions-caption" id={captionId}>
        {t('常用位置', 'Common locations')}
      </span>
      <div className="location-suggestions-buttons">
        {SUGGESTIONS.map(({key, zh, en, Icon}) => (
          <button
            key={key}
            type="button"
            className="button"
            disabled={disabled}
            onClick={() => onSelect(key)}
          >
            <Icon size={16} aria-hidden="true" />
            {t(zh, en)}
          </button>
        ))}
      </div>
    </div>
  );
}
