import {Fragment} from 'react';

// Marks every occurrence of the query in a text, ignoring case, on whole code points.

// The text cut into plain and marked segments [{text, mark}]. Matching runs in the lower-cased
// text; the marks are cut from the NFC text, so a code point whose lower-case form is longer
// than itself is still marked whole.
export function matchSegments(text, query) {
  const source = String(text ?? '').normalize('NFC');
  const needle = String(query ?? '')
    .trim()
    .normalize('NFC')
    .toLowerCase();
  if (needle === '') {
    return [{text: source, mark: false}];
  }
  const starts = [];
  const ends = [];
  let lower = '';
  for (let index = 0; index < source.length;) {
    const codePoint = String.fromCodePoint(source.codePointAt(index));
    const end = index + codePoint.length;
    const lowered = codePoint.toLowerCase();
    for (let unit = 0; unit < lowered.length; unit += 1) {
      starts.push(index);
      ends.push(end);
    }
    lower += lowered;
    index = end;
  }
  const segments = [];
  let shownUpTo = 0;
  for (
    let hit = lower.indexOf(needle);
    hit !== -1;
    hit = lower.indexOf(needle, hit + needle.length)
  ) {
    const markStart = starts[hit];
    const markEnd = ends[hit + needle.length - 1];
    if (markStart < shownUpTo) {
      continue;
    }
    if (markStart > shownUpTo) {
      segments.push({text: source.slice(shownUpTo, markStart), mark: false});
    }
    segments.push({text: source.slice(markStart, markEnd), mark: true});
    shownUpTo = markEnd;
  }
  if (shownUpTo < source.length || segments.length === 0) {
    segments.push({text: source.slice(shownUpTo), mark: false});
  }
  return segments;
}

export function MatchHighlight({text, query = '', enabled = false}) {
  if (!enabled || String(query).trim() === '') {
    return <>{text}</>;
  }
  return (
    <>
      {matchSegments(text, query).map((segment, index) =>
        segment.mark ? (
          <mark key={index}>{segment.text}</mark>
        ) : (
          <Fragment key={index}>{segment.text}</Fragment>
        ),
      )}
    </>
  );
}
