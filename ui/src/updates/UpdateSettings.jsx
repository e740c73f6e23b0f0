// What the user sees of the updater: the status sentence, the settings section, the ready banner
// and the installation screen.
import {errorText} from '../client/errors.js';
import {SpinnerIcon} from '../components/icons.js';
import {textChooser} from '../i18n.js';
import {SettingsSection} from '../settings/SettingsSection.jsx';

const MB = 1048576;

function downloadProgress(status) {
  const total = status.total;
  if (typeof total === 'number' && total !== 0) {
    return ` · ${Math.min(100, Math.floor((status.downloaded / total) * 100))}%`;
  }
  return ` · ${(status.downloaded / MB).toFixed(1)} MB`;
}

// The status sentence of an UpdateStatus, or an empty text for a phase it does not know.
export function updateStatusText(status, language) {
  const t = textChooser(language);
  const version = status.version ?? '';
  switch (status.phase) {
    case 'unconfigured':
      return t('更新服务尚未配置', 'Update service is not configured yet');
    case 'idle':
      return t('尚未检查更新', 'Updates have not been checked yet');
    case 'up_to_date':
      return t('当前已是最新版本', 'You are up to date');
    case 'checking':
      return t('正在检查更新…', 'Checking for updates…');
    case 'available':
      return t(`发现新版本 ${version}`, `Version ${version} is available`);
    case 'downloading':
      return t('正在下载更新', 'Downloading update') + downloadProgress(status);
    case 'ready':
      return t(`新版本 ${version} 已就绪`, `Version ${version} is ready`);
    case 'installing':
      return t('正在安装更新…', 'Installing update…');
    case 'error':
      return t('更新失败，请重试', 'Update failed. Try again.');
    default:
      return '';
  }
}

const CHECK_BLOCKED = new Set(['checking', 'downloading', 'installing', 'unconfigured']);

export function UpdateSettings({status, language, busy, onCheck, onAutomatic, onInstall}) {
  const t = textChooser(language);
  const phase = status?.phase;
  const offersDownload = phase === 'available' || (phase === 'error' && Boolean(status.version));
  return (
    <SettingsSection
      id="update-settings"
      className="update-settings"
      title={t('应用更新', 'App updates')}
    >
      <p className="update-status-line">
        {status
          ? `FernCrest ${status.current_version} · ${updateStatusText(status, language)}`
          : t('正在读取更新状态…', 'Reading update status…')}
      </p>
      {status?.error && (
        <p className="form-error" role="alert">
          {errorText(status.error, language)}
        </p>
      )}
      <div className="settings-buttons">
        <button
          type="button"
          className="button"
          disabled={busy || !status || CHECK_BLOCKED.has(phase)}
          onClick={() => onCheck(false)}
        >
          {t('检查更新', 'Check for updates')}
        </button>
        {phase === 'ready' && (
          <button type="button" className="button primary" disabled={busy} onClick={onInstall}>
            {t('重启更新', 'Restart to update')}
          </button>
        )}
        {offersDownload && (
          <button
            type="button"
            className="button primary"
            disabled={busy}
            onClick={() => onCheck(true)}
          >
            {phase === 'error' ? t('重试下载', 'Retry download') : t('下载更新', 'Download update')}
          </button>
        )}
      </div>
      <label className="update-preference">
        <input
          type="checkbox"
          checked={Boolean(status?.automatic_download)}
          disabled={!status || busy}
          onChange={(event) => onAutomatic(event.target.checked)}
        />
        {t(
          '后台自动下载更新，安装前由我确认',
          'Download updates in the background; ask before installing',
        )}
      </label>
      <details className="update-notes">
        <summary>{t('安装与更新帮助', 'Installation and update help')}</summary>
        <p>
          {t(
            '更新包会自动校验签名。点击“重启更新”后，应用会先保存便签，再安装并重新打开。下载失败时可稍后重试。',
            'Update packages are signature-verified automatically. Restart to update saves your notes before installing and reopening the app. If a download fails, you can retry later.',
          )}
        </p>
        <p>
          {t(
            '当前版本未做系统代码签名。更新包在安装前由 FernCrest 用自带的公钥校验签名；安装包请只从官网下载。',
            'This build has no OS code signing. FernCrest checks every update package against its own public key before installing it; download installers only from the official website.',
          )}
        </p>
      </details>
      {status?.notes && (
        <details className="update-notes">
          <summary>{t('更新说明', 'Release notes')}</summary>
          <p className="release-notes">{status.notes}</p>
        </details>
      )}
    </SettingsSection>
  );
}

// The banner of an update ready to install, away from the settings view.
export function UpdateReadyBanner({status, language, blocked, onInstall, onNotes, onLater}) {
  const t = textChooser(language);
  return (
    <div className="update-ready" role="status">
      <p>{updateStatusText(status, language)}</p>
      <div className="update-ready-buttons">
        <button
          type="button"
          className="button primary small"
          disabled={blocked}
          onClick={onInstall}
        >
          {t('重启更新', 'Restart to update')}
        </button>
        <button type="button" className="text-button" onClick={onNotes}>
          {t('更新说明', 'Release notes')}
        </button>
        <button type="button" className="text-button" onClick={onLater}>
          {t('稍后', 'Later')}
        </button>
      </div>
    </div>
  );
}

// The screen over the whole window while an installation starts.
export function UpdateScreen({language, shell}) {
  const t = textChooser(language);
  return (
    <div
      className="update-overlay"
      role="dialog"
      aria-modal="true"
      aria-label={t('正在更新应用', 'Updating the app')}
      onContextMenu={shell ? (event) => event.preventDefault() : undefined}
    >
      <div className="update-overlay-card">
        <SpinnerIcon size={28} className="spin" aria-hidden="true" />
        <p>{t('正在保存并准备重启…', 'Saving your work and preparing to restart…')}</p>
      </div>
    </div>
  );
}
