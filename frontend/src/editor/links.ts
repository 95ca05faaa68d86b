// Where a link in a note leads: web and mail addresses go to the system's handler, passages
// move the reader, Strong's numbers show their entry on pointing.

export type LinkTarget = { kind: 'web'; url: string } | { kind: 'passage'; text: string } | { kind: 'strong'; number: string } | { kind: 'none' };

export function link_target(href: string): LinkTarget {
  const scheme = /^([a-z][a-z0-9+.-]*):/i.exec(href)?.[1].toLowerCase();
  // The opener refuses an upper-case scheme ("HTTP://", "Mailto:") that the editor shows as a
  // link, so the scheme is lower-cased here; the rest of the address is left as typed.
  if ((scheme === 'http' || scheme === 'https') && /^[a-z]+:\/\//i.test(href)) return { kind: 'web', url: scheme + href.slice(scheme.length) };
  if (scheme === 'mailto') return { kind: 'web', url: scheme + href.slice(scheme.length) };
  if (scheme === 'tamsel') {
    try {
      return { kind: 'passage', text: decodeURIComponent(href.slice('tamsel:'.length)) };
    } catch {
      return { kind: 'none' };
    }
  }
  if (scheme === 'strong') return { kind: 'strong', number: href.slice('strong:'.length) };
  return { kind: 'none' };
}

// Only these addresses become a link through "Insert link".
export const is_insertable_link = (address: string) => /^(?:https?:\/\/|mailto:)/i.test(address.trim());

export const is_strong_number = (text: string) => /^[HG]\d+$/.test(text.trim());
