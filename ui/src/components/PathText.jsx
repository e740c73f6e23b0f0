// A path cut in its middle when it is too long for its place: the start of the path and its last
// components (the file's folder, and the file) stay, and the part between gives way first. The
// whole path is the tooltip of the element around it.
import {Fragment} from 'react';
import {matchSegments} from './MatchHighlight.jsx';

// Where the last `kept` components of a path begin (just after the separator before them), or 0
// when the path has no more components than that.
export function pathCut(path, kept) {
  let cut = path.length;
  for (let found = 0; found < kept; found += 1) {
    const separator = Math.max(path.lastIndexOf('/', cut - 1), path.lastIndexOf('\\', cut - 1));
    if (separator <= 0) {
      return 0;
    }
    cut = separator;
  }
  return cut + 1;
}

// The segments [{text, mark}] of the text split at `at`: those before and those from there on.
function splitSegments(segments, at) {
  const head = [];
  const tail = [];
  let position = 0;
  for (const segment of segments) {
    const end = position + segment.text.length;
    if (end <= at) {
      head.push(segment);
    } else if (position >= at) {
      tail.push(segment);
    } else {
      head.push({...segment, text: segment.text.slice(0, at - position)});
      tail.push({...segment, text: segment.text.slice(at - position)});
    }
    position = end;
  }
  return [head, tail];
}

function Segments({segments}) {
  return segments.map((segment, index) =>
    segment.mark ? (
      <mark key={index}>{segment.text}</mark>
    ) : (
      <Fragment key={index}>{segment.text}</Fragment>
    ),
  );
}

// `kept`: how many components end the path and stay whole (2 for a file's path: its folder and
// its name; 1 for a folder); `query` and `enabled` mark the matches as MatchHighlight does.
export function PathText({text, kept, query = '', enabled = false}) {
  const source = String(text ?? '').normalize('NFC');
  const segments =
    enabled && String(query).trim() !== ''
      ? matchSegments(source, query)
      : [{text: source, mark: false}];
  const [head, tail] = splitSegments(segments, pathCut(source, kept));
  return (
    <span className="path-text">
      {head.length > 0 && (
        <span className="path-head">
          <Segments segments={head} />
        </span>
      )}
      <span className="path-tail">
        <Segments segments={tail} />
      </span>
    </span>
  );
}
