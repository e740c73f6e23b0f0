// Turning any failure into one sentence of the current language, and the errors the interface
// raises by itself. Every banner, form error, report line and summary line goes through errorText.

const FALLBACK = {zh: '操作失败，请重试', en: 'Operation failed. Please try again.'};

function nonEmptyText(value) {
  return typeof value === 'string' && value.length > 0;
}

// The text to show for `cause` (an AppError-like record, a plain text or anything else) in
// `language` ("zh" or "en"). In Chinese the Chinese message wins even when an English one exists;
// in English a missing English text falls back to the Chinese one.
export function errorText(cause, language) {
  if (cause !== null && typeof cause === 'object') {
    if (language === 'en' && nonEmptyText(cause.message_en)) {
      return cause.message_en;
    }
    if (nonEmptyText(cause.message)) {
      return cause.message;
    }
  } else if (nonEmptyText(cause)) {
    return cause;
  }
  return language === 'zh' ? FALLBACK.zh : FALLBACK.en;
}

function localError(message, messageEn, code) {
  const error = {message, message_en: messageEn};
  if (code) {
    error.code = code;
  }
  return Object.freeze(error);
}

// Errors the interface raises itself and shows like the back end's.
export const localErrors = Object.freeze({
  requestIdsExhausted: localError(
    '搜索会话计数已满，请重启应用',
    'Restart the app to renew search',
  ),
  searchMismatch: localError(
    '搜索响应标识不匹配，请重试',
    'Search response mismatch. Please retry.',
  ),
  searchPaginationIncomplete: localError(
    '搜索分页信息不完整，请重试',
    'Search pagination is incomplete. Please retry.',
  ),
  resourcesChanging: localError(
    '资料持续变化，请稍后重试',
    'Resources are changing. Please try again.',
    'stale_cursor',
  ),
});

// The code of a failure, or an empty text when it carries none.
export function errorCode(cause) {
  return cause !== null && typeof cause === 'object' && typeof cause.code === 'string'
    ? cause.code
    : '';
}
