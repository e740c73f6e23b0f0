// Size, time and file-name texts of the lists.
import {localeOf} from '../i18n.js';

const KB = 1024;
const MB = 1024 * 1024;
const GB = 1024 * 1024 * 1024;

function oneDecimal(value) {
  return String(Math.round(value * 10) / 10);
}

// The size of a file the user may see; empty for links, workspaces and unauthorised files.
export function formatSize(item) {
  if (item.kind !== 'file' || item.status === 'permission_denied') {
    return '';
  }
  const size = Number(item.size) || 0;
  if (size < KB) {
    return `${size} B`;
  }
  if (size < MB) {
    return `${Math.round(size / KB)} KB`;
  }
  if (size < GB) {
    return `${oneDecimal(size / MB)} MB`;
  }
  return `${oneDecimal(size / GB)} GB`;
}

// The extension of a file name as written (the whole name when it has no dot).
export function extensionOf(name) {
  const text = String(name ?? '');
  return text.slice(text.lastIndexOf('.') + 1);
}

const formatters = new Map();

// `time` as a date text of `locale` with Intl options; the formatters are made once per locale and
// options, as making one costs far more than using it (lists show hundreds of dates).
export function formatDate(time, locale, options) {
  const key = `${locale}|${JSON.stringify(options)}`;
  let formatter = formatters.get(key);
  if (!formatter) {
    formatter = new Intl.DateTimeFormat(locale, options);
    formatters.set(key, formatter);
  }
  return formatter.format(new Date(time));
}

function twoDigits(value) {
  return String(value).padStart(2, '0');
}

function sameDay(a, b) {
  return (
    a.getFullYear() === b.getFullYear() &&
    a.getMonth() === b.getMonth() &&
    a.getDate() === b.getDate()
  );
}

// The time text of a list row: "—" without a time, "Today 09:05", "Yesterday 23:59", else the
// date (with the year only when it is not this year) and the time of day.
export function formatListTime(time, language, now = new Date()) {
  if (!time) {
    return '—';
  }
  const date = new Date(time);
  const clock = `${twoDigits(date.getHours())}:${twoDigits(date.getMinutes())}`;
  if (sameDay(date, now)) {
    return `${language === 'zh' ? '今天' : 'Today'} ${clock}`;
  }
  const yesterday = new Date(now.getFullYear(), now.getMonth(), now.getDate() - 1);
  if (sameDay(date, yesterday)) {
    return `${language === 'zh' ? '昨天' : 'Yesterday'} ${clock}`;
  }
  const parts =
    date.getFullYear() === now.getFullYear()
      ? {month: '2-digit', day: '2-digit'}
      : {month: '2-digit', day: '2-digit', year: 'numeric'};
  return `${formatDate(date, localeOf(language), parts)} ${clock}`;
}
