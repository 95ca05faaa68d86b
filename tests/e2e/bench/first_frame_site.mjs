// Writes a still copy of the program's first frame into a folder, for bench/app's
// shell_start_bench --floor FOLDER: the document as it stands once the first chapter is on
// screen (KJV Genesis 1 of the built-in books, in the arrangement a first start restores),
// without its scripts, beside the style sheets and the text faces the program serves. Its own
// small script loads the faces the page had loaded, puts the frame in the document and, two
// animation frames later, reports its first paint as the bare page does.
//
// The copy shows what style, faces, layout and paint alone cost for this frame in this
// engine, with no script of the page's at all: the least any start of this first frame
// takes, against which the program's start can be read.
//
// Usage: TAMSEL_BINARY=build/app/orvelle-tamsel xvfb-run -a node
//        tests/e2e/bench/first_frame_site.mjs FOLDER [frontend/dist]
import { cpSync, mkdirSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { startDriver } from '../driver.mjs';

const [folder, dist = 'frontend/dist'] = process.argv.slice(2);
if (!folder) throw new Error('usage: first_frame_site.mjs FOLDER [frontend/dist]');

const server = await startDriver();
let frame;
try {
  const driver = await server.session();
  await driver.wait(() => driver.executeScript('return !!document.documentElement.dataset.firstChapterMs'), 20000);
  // The chapter's deferred work and the faces asked for after the first paint settle first.
  await new Promise((resolve) => setTimeout(resolve, 1500));
  frame = await driver.executeScript(`
    const head = document.head.cloneNode(true);
    head.querySelectorAll('script, link[rel="modulepreload"]').forEach((node) => node.remove());
    const root = document.documentElement;
    return {
      root: Array.from(root.attributes, (a) => [a.name, a.value]),
      body: Array.from(document.body.attributes, (a) => [a.name, a.value]),
      head: head.innerHTML,
      content: document.body.innerHTML,
      faces: Array.from(document.fonts)
        .filter((face) => face.status === 'loaded')
        .map((face) => [face.family, face.weight, face.style, face.unicodeRange]),
      elements: document.querySelectorAll('*').length,
    };`);
  await driver.quit();
} finally {
  server.stop();
}

const escape = (text) => text.replaceAll('&', '&amp;').replaceAll('"', '&quot;');
const attributes = (list) => list.map(([name, value]) => ` ${name}="${escape(value)}"`).join('');
const script = `
const post = (text) => window.webkit.messageHandlers.bench.postMessage(text);
post('hi');
const wanted = new Set(${JSON.stringify(frame.faces.map((face) => face.join('|')))});
const loads = Array.from(document.fonts)
  .filter((face) => wanted.has([face.family, face.weight, face.style, face.unicodeRange].join('|')))
  .map((face) => face.load().catch(() => {}));
Promise.all(loads).then(() => {
  document.body.append(document.getElementById('frame').content);
  requestAnimationFrame(() => requestAnimationFrame(() => post('painted')));
});`;
const page = `<!doctype html><html${attributes(frame.root)}><head>${frame.head}</head><body${attributes(frame.body)}><template id="frame">${frame.content}</template><script>${script}</script></body></html>`;

rmSync(folder, { recursive: true, force: true });
mkdirSync(path.join(folder, 'assets'), { recursive: true });
writeFileSync(path.join(folder, 'index.html'), page);
cpSync(path.join(dist, 'fonts'), path.join(folder, 'fonts'), { recursive: true });
cpSync(path.join(dist, 'assets'), path.join(folder, 'assets'), {
  recursive: true,
  filter: (source) => !source.endsWith('.js'),
});
console.log(`${folder}: ${frame.elements} elements, ${frame.faces.length} faces loaded, ${page.length} bytes`);
process.exit(0);
