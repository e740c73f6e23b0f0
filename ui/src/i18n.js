// Every visible text is an inline pair of a Chinese and an English text; `t` picks the half of
// the current language.
export function textChooser(language) {
  return language === 'en' ? (zh, en) => en : (zh) => zh;
}

// An English count with its noun: "1 file", "2 files".
export function englishCount(count, one, many) {
  return `${count} ${count === 1 ? one : many}`;
}

// The locale of dates and numbers for a language.
export function localeOf(language) {
  return language === 'zh' ? 'zh-CN' : 'en-US';
}
