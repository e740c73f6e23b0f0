// Calendar days as date keys "YYYY-MM-DD" of the local calendar, turned into times (ms since the
// epoch) only as local midnights.

export const FIRST_KEY = '0001-01-01';
export const LAST_KEY = '9999-12-31';
const LARGEST_TIME = 8.64e15;
const KEY_SHAPE = /^\d{4}-\d{2}-\d{2}$/;

function pad(value, width) {
  return String(value).padStart(width, '0');
}

// The date key of a moment's local calendar day.
export function dateKey(date) {
  const moment = new Date(date);
  return `${pad(moment.getFullYear(), 4)}-${pad(moment.getMonth() + 1, 2)}-${pad(moment.getDate(), 2)}`;
}

// The local midnight of a day. Out-of-range months and days roll over into the neighbouring
// months and years, and years 0 to 99 are taken as such. Where the clocks change at midnight, the
// first moment of that day.
export function localMidnight(year, monthIndex, day) {
  const moment = new Date(0);
  moment.setHours(0, 0, 0, 0);
  moment.setFullYear(year, monthIndex, day);
  return moment.getTime();
}

// The local midnight `days` days after the day of a date key.
function midnightAfter(key, days) {
  const [year, month, day] = key.split('-').map(Number);
  return localMidnight(year, month - 1, day + days);
}

export function parseDateKey(key) {
  return midnightAfter(key, 0);
}

// The start of the day after a date key, as a local midnight.
export function dayAfter(key) {
  return midnightAfter(key, 1);
}

export function monthStart(date) {
  const moment = new Date(date);
  return localMidnight(moment.getFullYear(), moment.getMonth(), 1);
}

export function addMonths(date, count) {
  const moment = new Date(date);
  return localMidnight(moment.getFullYear(), moment.getMonth() + count, 1);
}

export function isDateKey(text) {
  return (
    typeof text === 'string' &&
    KEY_SHAPE.test(text) &&
    text >= FIRST_KEY &&
    dateKey(parseDateKey(text)) === text
  );
}

export function isUsableTime(value) {
  return typeof value === 'number' && Number.isFinite(value) && value > 0 && value <= LARGEST_TIME;
}

// Whether a key lies between the optional bounds, inclusive.
export function inRange(key, min, max) {
  return (!min || key >= min) && (!max || key <= max);
}
