// The report of a batch of links or transfers: how many succeeded, and each failure by name.
import {useLayoutEffect, useRef} from 'react';
import {errorText} from '../client/errors.js';
import {textChooser} from '../i18n.js';

export function BatchReport({report, lang, onDone}) {
  const t = textChooser(lang);
  const done = useRef(null);
  useLayoutEffect(() => {
    const returnTo = document.activeElement;
    done.current?.focus();
    return () => {
      if (returnTo instanceof HTMLElement && returnTo.isConnected) {
        returnTo.focus({preventScroll: true});
      }
    };
  }, []);
  const failed = report.failures.length;
  return (
    <div className="batch-report" role="status">
      <p className="batch-summary">
        {report.succeeded} {t('项成功', 'succeeded')} · {failed} {t('项失败', 'failed')}
      </p>
      {failed > 0 && (
        <>
          <p>{t('失败项保留原有引用。', 'Failed items retain their original references.')}</p>
          <ul className="batch-failures">
            {report.failures.map((failure, index) => (
              <li key={index}>
                <strong>{failure.name ?? t('不可用资料', 'Unavailable resource')}</strong>
                {' · '}
                {errorText(failure.cause, lang)}
              </li>
            ))}
          </ul>
        </>
      )}
      <button ref={done} type="button" className="button primary" onClick={onDone}>
        {t('完成', 'Done')}
      </button>
    </div>
  );
}
