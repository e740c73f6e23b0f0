// Document save tracking in the settings view: consent per managed location, and the result of
// each tracked file.
import {useEffect, useState} from 'react';
import {errorText} from '../client/errors.js';
import {textChooser} from '../i18n.js';
import {SettingsSection} from './SettingsSection.jsx';

export function DocumentTrackingPanel({roots, revision, language, busy, run, commands}) {
  const t = textChooser(language);
  const [status, setStatus] = useState(null);
  const [loadError, setLoadError] = useState(null);
  const [asking, setAsking] = useState(null);

  // Reloads with every new overview: its revision or its list of locations.
  useEffect(() => {
    let current = true;
    commands.documentTracking().then(
      (answer) => {
        if (current) {
          setStatus(answer);
          setLoadError(null);
        }
      },
      (error) => {
        if (current) {
          setLoadError(error);
        }
      },
    );
    return () => {
      current = false;
    };
  }, [revision, roots, commands]);

  if (loadError) {
    return (
      <p className="form-error document-tracking-error" role="alert">
        {errorText(loadError, language)}
      </p>
    );
  }
  if (!status || !status.supported) {
    return null;
  }
  const enabled = new Set(
    status.roots.filter((policy) => policy.enabled).map((policy) => policy.root_id),
  );
  const setTracking = (rootId, value) => run(() => commands.setDocumentTracking(rootId, value));
  return (
    <SettingsSection
      id="document-tracking"
      className="document-tracking"
      title={t('文档保存追踪', 'Document save tracking')}
      note={t(
        '仅对明确启用的目录，在收藏或工作区文件的扩展属性中按需写入追踪标记，不修改正文。复制及另存副本保持独立；系统明确覆盖可延续原关联。',
        'For explicitly enabled folders, a tracking marker is added to the extended attributes of favorite and workspace files, without editing content. Copies remain separate; system replacement can retain references.',
      )}
    >
      {roots
        .filter((root) => root.active)
        .map((root) => {
          const on = enabled.has(root.id);
          return (
            <div key={root.id} className="tracking-card">
              <div className="tracking-card-text">
                <strong className="settings-path">{root.path}</strong>
                <span>
                  {on
                    ? t(
                        '已允许追踪；逐文件结果见下方',
                        'Tracking allowed; see individual results below',
                      )
                    : t('未启用，不写入追踪标记', 'Disabled; no tracking markers are written')}
                </span>
              </div>
              {on && (
                <button
                  type="button"
                  className="button small"
                  disabled={busy}
                  onClick={() => setTracking(root.id, false)}
                >
                  {t('关闭追踪', 'Disable tracking')}
                </button>
              )}
              {!on && asking !== root.id && (
                <button
                  type="button"
                  className="button small"
                  disabled={busy || root.paused}
                  onClick={() => setAsking(root.id)}
                >
                  {t('启用保存追踪', 'Enable save tracking')}
                </button>
              )}
              {!on && asking === root.id && (
                <div className="tracking-question" role="group">
                  <p>
                    {t(
                      '允许在此目录重要文件的扩展属性中写入追踪标记？关闭追踪或撤权不会删除已有标记。',
                      'Allow tracking markers in the extended attributes of important files in this folder? Disabling tracking or revoking access will not delete existing markers.',
                    )}
                  </p>
                  <div className="tracking-question-buttons">
                    <button
                      type="button"
                      className="button small primary"
                      disabled={busy}
                      onClick={() => {
                        setAsking(null);
                        setTracking(root.id, true);
                      }}
                    >
                      {t('同意并启用追踪', 'Agree and enable tracking')}
                    </button>
                    <button type="button" className="button small" onClick={() => setAsking(null)}>
                      {t('取消', 'Cancel')}
                    </button>
                  </div>
                </div>
              )}
            </div>
          );
        })}
      {status.files.length > 0 && (
        <ul className="tracking-files">
          {status.files.map((file) => {
            let state = t('尚未建立追踪标记', 'Tracking marker pending');
            if (file.error) {
              state = errorText(file.error, language);
            } else if (file.established) {
              state = t('追踪标记已建立', 'Tracking marker established');
            }
            return (
              <li key={file.resource_id}>
                <span className="tracking-file-name">{file.name}</span> · {state}
              </li>
            );
          })}
        </ul>
      )}
    </SettingsSection>
  );
}
