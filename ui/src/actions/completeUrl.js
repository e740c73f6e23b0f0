// Addresses typed into the link form.

const SCHEME = /^[a-z][a-z0-9+.-]*:/i;

// The text trimmed; "https://" is put before a non-empty text that starts with no scheme.
export function completeUrl(text) {
  const trimmed = String(text).trim();
  return trimmed !== '' && !SCHEME.test(trimmed) ? `https://${trimmed}` : trimmed;
}

// The URL of an http or https address with a host, or null.
export function webAddress(text) {
  let url;
  try {
    url = new URL(completeUrl(text));
  } catch {
    return null;
  }
  return (url.protocol === 'http:' || url.protocol === 'https:') && url.hostname !== ''
    ? url
    : null;
}

// The name a new link gets from its address before a title is known.
export function hostName(url) {
  return url.hostname.replace(/^www\./, '');
}
