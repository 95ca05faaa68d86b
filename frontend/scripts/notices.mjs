// The notices text of the About dialog, made at build time from what the program carries:
// the product and its rights line, the built-in books' module configurations and their
// packages' copyright files, the document reader's components (MuPDF, Tesseract with its
// English data, Leptonica) as Debian ships their notices, and the program's own copyright
// file with the licences of its software and fonts. The page loads it as a script of its own,
// `/assets/licenses-<hash>.js`, whose default export is the text.
import { createHash } from 'node:crypto';
import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const frontend = path.dirname(path.dirname(fileURLToPath(import.meta.url)));
const tree = path.dirname(frontend);
const sword_library = '/usr/share/sword/mods.d';

// The document reader's components, each with the Debian copyright files that carry its
// notices and the licence texts those files only point to.
const reader_components = [
  { name: 'MuPDF (PDF reading)', files: ['/usr/share/doc/libmupdf-dev/copyright'] },
  {
    name: 'Tesseract OCR (text recognition)',
    files: ['/usr/share/doc/libtesseract5/copyright', '/usr/share/common-licenses/Apache-2.0'],
  },
  { name: 'Tesseract English language data', files: ['/usr/share/doc/tesseract-ocr-eng/copyright'] },
  { name: 'Leptonica (pictures for text recognition)', files: ['/usr/share/doc/liblept5/copyright'] },
];

function read(file) {
  if (!existsSync(file)) throw new Error(`The notices need ${file}; scripts/setup installs the package that holds it.`);
  return readFileSync(file, 'utf8').trimEnd();
}

// The built-in books as the resources' build makes them: each with its Debian package and
// the module configuration it converts. A book whose configuration is missing is left out of
// the build, and so out of the notices.
function built_in_books() {
  const text = readFileSync(path.join(tree, 'resources/CMakeLists.txt'), 'utf8');
  const books = [...text.matchAll(/^builtin_book\(([^)]*)\)/gms)].map(([, call]) => ({
    id: /\bID\s+(\S+)/.exec(call)[1],
    package: /\bPACKAGE\s+(\S+)/.exec(call)[1],
    conf: /\bCONF\s+(\S+)/.exec(call)[1],
  }));
  // The built-in documents are texts of one more module.
  books.push({ id: 'documents', package: 'sword-text-web', conf: 'engWEB2015eb.conf' });
  return books.filter((book) => existsSync(path.join(sword_library, book.conf)));
}

const heading = (title, underline) => `${title}\n${underline.repeat([...title].length)}`;

export function notices_text() {
  const version = JSON.parse(readFileSync(path.join(frontend, 'package.json'), 'utf8')).version.trim();
  const parts = [
    `Orvelle Tamsel ${version}\nCopyright 2024-2026 Orvelle Tamsel developers. Distributed under the GNU Affero General Public License, version 3 or later.`,
    heading('Bundled dependency notices', '='),
    heading('Built-in books', '-'),
  ];
  for (const book of built_in_books()) {
    parts.push(`${book.id}: the module configuration ${book.conf} from Debian's ${book.package}`);
    parts.push(read(path.join(sword_library, book.conf)));
    parts.push(`Redistribution notice of ${book.package}`);
    parts.push(read(`/usr/share/doc/${book.package}/copyright`));
  }
  parts.push(heading('Document reader components', '-'));
  for (const component of reader_components) {
    parts.push(heading(component.name, '~'));
    for (const file of component.files) parts.push(read(file));
  }
  parts.push(heading('Software components and fonts', '-'));
  parts.push(read(path.join(tree, 'resources/package/copyright')));
  return `${parts.join('\n\n')}\n`;
}

const virtual_id = 'virtual:licenses';
const resolved_id = `\0${virtual_id}`;

// A Vite plugin: the build emits the notices script and `virtual:licenses` names its
// address; elsewhere (tests, the development server) only the address is given.
export function notices_plugin() {
  let building = false;
  return {
    name: 'tamsel-notices',
    configResolved(config) {
      building = config.command === 'build' && !process.env.VITEST;
    },
    resolveId(id) {
      return id === virtual_id ? resolved_id : null;
    },
    load(id) {
      if (id !== resolved_id) return null;
      if (!building) return 'export const licenses_url = "/assets/licenses.js";';
      const source = `export default ${JSON.stringify(notices_text())};\n`;
      const hash = createHash('sha256').update(source).digest('base64url').slice(0, 8);
      const fileName = `assets/licenses-${hash}.js`;
      this.emitFile({ type: 'asset', fileName, source });
      return `export const licenses_url = ${JSON.stringify(`/${fileName}`)};`;
    },
  };
}
