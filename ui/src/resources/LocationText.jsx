// The location line of a result: a file's path cut in its middle (its start and its last
// components stay), a link's address as it is; the match marked where the item matched by it.
import {MatchHighlight} from '../components/MatchHighlight.jsx';
import {PathText} from '../components/PathText.jsx';

export function LocationText({item, text, kept, query}) {
  const enabled = item.match_field === 'path' || item.match_field === 'url';
  if (item.kind === 'file') {
    return <PathText text={text} kept={kept} query={query} enabled={enabled} />;
  }
  return <MatchHighlight text={text} query={query} enabled={enabled} />;
}
