// The notices of the main area and the window: the preview notice, the error banner, the toast
// and the footer.
import {CheckIcon, CloseIcon, ShieldIcon} from '../components/icons.js';
import {errorText} from '../client/errors.js';

export function PreviewNotice({t}) {
  return (
    <div className="native-required">
      <ShieldIcon size={18} aria-hidden="true" />
      <div>
        <strong>{t('当前为桌面界面预览', 'Desktop interface preview')}</strong>
        <p>
          {t(
            '原生文件夹授权、搜索与打开资料需要用开发启动命令运行桌面应用；此预览不加载任何模拟文件。',
            'Native folder authorization, search and opening need the desktop app started with the developer start command; this preview loads no mock files.',
          )}
        </p>
      </div>
    </div>
  );
}

export function ErrorBanner({t, lang, banner, onDismiss}) {
  return (
    <div className="error-banner" role="alert">
      <p>{errorText(banner.cause, lang)}</p>
      <button
        type="button"
        className="icon-button"
        aria-label={t('关闭', 'Dismiss')}
        title={t('关闭', 'Dismiss')}
        onClick={onDismiss}
      >
        <CloseIcon size={16} aria-hidden="true" />
      </button>
    </div>
  );
}

export function Toast({text}) {
  return (
    <div className="toast" role="status">
      <CheckIcon size={16} aria-hidden="true" />
      <span>{text}</span>
    </div>
  );
}

export function Footer({t}) {
  return (
    <footer className="app-footer">
      <ShieldIcon size={14} aria-hidden="true" />
      <span>{t('原件在原处，工作在一起。', 'Originals in place. Your work together.')}</span>
    </footer>
  );
}
