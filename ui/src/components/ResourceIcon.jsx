import {extensionOf} from './format.js';
import {
  FilmIcon,
  FolderIcon,
  GlobeIcon,
  ImageIcon,
  PlainDocumentIcon,
  PresentationIcon,
  TextDocumentIcon,
} from './icons.js';

const EXTENSION_CLASSES = [
  [['doc', 'docx', 'odt', 'rtf'], 'word'],
  [['xls', 'xlsx', 'csv', 'ods'], 'sheet'],
  [['ppt', 'pptx', 'odp'], 'slides'],
  [['pdf'], 'pdf'],
  [['png', 'jpg', 'jpeg', 'gif', 'webp', 'svg', 'heic'], 'image'],
  [['mp4', 'mov', 'mkv', 'webm'], 'video'],
];

// The glyph class of a resource: by kind, then by the extension of its name.
export function glyphClass(item) {
  if (item.kind === 'web') {
    return 'web';
  }
  if (item.kind === 'workspace') {
    return 'workspace';
  }
  const extension = extensionOf(item.name).toLowerCase();
  const match = EXTENSION_CLASSES.find(([extensions]) => extensions.includes(extension));
  return match ? match[1] : 'file';
}

function Letter({letter}) {
  return <span className="document-glyph">{letter}</span>;
}

const PICTURES = {
  web: () => <GlobeIcon size={22} />,
  workspace: () => <FolderIcon size={22} />,
  word: () => <Letter letter="W" />,
  sheet: () => <Letter letter="X" />,
  slides: () => <PresentationIcon size={22} />,
  pdf: () => <TextDocumentIcon size={22} />,
  image: () => <ImageIcon size={22} />,
  video: () => <FilmIcon size={22} />,
  file: () => <PlainDocumentIcon size={22} />,
};

export function ResourceIcon({item}) {
  const glyph = glyphClass(item);
  const Picture = PICTURES[glyph];
  return (
    <span className={`resource-icon ${glyph}`} aria-hidden="true">
      <Picture />
    </span>
  );
}
