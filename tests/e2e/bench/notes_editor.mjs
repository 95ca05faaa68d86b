// Measures the note editor in the real program under Xvfb, inside the page: the time one
// keystroke takes in a note of about 100 KB (the editor's update with the cleaned HTML handed
// to the note session, and separately until the next frame), and the time from choosing a
// note of about 1 MB with pictures to the editor showing it. Prints one summary line per figure.
// Usage: xvfb-run node tests/e2e/bench/notes_editor.mjs [keystrokes] [openings]
import { startDriver } from '../driver.mjs';
import { fixture_data_folder, wait_ready } from '../reading.mjs';

const keystrokes = Number(process.argv[2] ?? 60);
const openings = Number(process.argv[3] ?? 8);

function summary(name, values) {
  const sorted = [...values].sort((a, b) => a - b);
  const median = sorted[Math.floor(sorted.length / 2)];
  const p95 = sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * 0.95))];
  const mean = values.reduce((a, b) => a + b, 0) / values.length;
  console.log(
    `${name}: median ${median.toFixed(2)} ms, p95 ${p95.toFixed(2)} ms, mean ${mean.toFixed(2)} ms, max ${sorted.at(-1).toFixed(2)} ms (n=${values.length})`,
  );
}

// Saves topic notes through the page's bridge: one of about 100 KB of text, and two of about
// 1 MB holding pictures drawn on a canvas.
const make_notes = `
  const done = arguments[arguments.length - 1];
  const paragraph = (index) => '<p>Paragraph ' + index + ': In the beginning God created the heavens and the earth. <strong>And the earth was without form</strong>, and void; and darkness was upon the face of the deep.</p>';
  const text_html = Array.from({ length: 560 }, (_, index) => paragraph(index)).join('');
  const picture = (seed) => {
    const canvas = document.createElement('canvas');
    canvas.width = 480;
    canvas.height = 480;
    const context = canvas.getContext('2d');
    const image = context.createImageData(480, 480);
    let state = seed;
    for (let index = 0; index < image.data.length; index += 1) {
      state = (state * 1103515245 + 12345) >>> 0;
      image.data[index] = index % 4 === 3 ? 255 : state >>> 24;
    }
    context.putImageData(image, 0, 0);
    return canvas.toDataURL('image/jpeg', 1);
  };
  const pictures = [11, 23, 37].map(picture);
  const picture_html = (tag) => pictures.map((src, index) => '<p>' + tag + ' picture ' + index + '</p><img src="' + src + '" alt="p' + index + '" width="240">').join('') + Array.from({ length: 60 }, (_, index) => paragraph(index)).join('') + '<p>END-' + tag + '</p>';
  const note = (title, html) => ({ id: crypto.randomUUID(), kind: 'topic', title, folder: '', scheme: 'eng', passage: null,
    document: { type: 'doc', content: [{ type: 'paragraph' }] }, html, color: '#ffe08a', label: '', changed: 0, revision: 0, deleted: false });
  const save = (item) => __TAMSEL__.invoke('notes_action', { action: 'save', args: { item } });
  Promise.all([save(note('Long note', text_html)), save(note('Pictures A', picture_html('A'))), save(note('Pictures B', picture_html('B')))])
    .then((saved) => done({ ids: saved.map((item) => item.id), sizes: [text_html.length, picture_html('A').length] }), (error) => done({ error: String(error) }));
`;

const choose = `
  const [kind, id, pictures] = arguments;
  const done = arguments[arguments.length - 1];
  const set = (select, value) => { select.value = value; select.dispatchEvent(new Event('change', { bubbles: true })); };
  const start = performance.now();
  if (kind) set(document.querySelector('select[aria-label="Note kind"]'), kind);
  const wait_select = () => {
    const select = document.querySelector('select[aria-label="Choose personal item"]');
    if (!select || !Array.from(select.options).some((option) => option.value === id)) return requestAnimationFrame(wait_select);
    const asked = performance.now();
    set(select, id);
    const check = () => {
      const surface = document.querySelector('.note-surface');
      const select_now = document.querySelector('select[aria-label="Choose personal item"]');
      if (surface && select_now.value === id && surface.querySelectorAll('img:not(.ProseMirror-separator)').length === pictures && /END-|Paragraph 559/.test(surface.lastElementChild?.textContent ?? ''))
        done({ ms: performance.now() - asked, total: performance.now() - start });
      else requestAnimationFrame(check);
    };
    check();
  };
  wait_select();
`;

const type_keys = `
  const [count, baseline] = arguments;
  const done = arguments[arguments.length - 1];
  let surface = document.querySelector('.note-surface');
  if (baseline) {
    // The same text in a plain editable element of the page: what the web engine itself costs.
    const plain = document.createElement('div');
    plain.contentEditable = 'true';
    plain.spellcheck = true;
    plain.className = 'note-surface';
    plain.style.cssText = 'position: fixed; inset: 10% 10% auto auto; width: 40rem; height: 20rem; overflow: auto; background: white; z-index: 90;';
    plain.append(...Array.from(surface.cloneNode(true).childNodes));
    document.body.append(plain);
    surface = plain;
  }
  surface.focus();
  const selection = getSelection();
  selection.selectAllChildren(surface.lastElementChild);
  selection.collapseToEnd();
  const work = [];
  const frame = [];
  const step = (index) => {
    if (index >= count) return done({ work, frame });
    const start = performance.now();
    document.execCommand('insertText', false, 'a');
    // The editor reads the change in a mutation callback, which runs before this continuation.
    Promise.resolve().then(() => {
      work.push(performance.now() - start);
      requestAnimationFrame(() => {
        frame.push(performance.now() - start);
        setTimeout(() => step(index + 1), 20);
      });
    });
  };
  step(0);
`;

const data = fixture_data_folder();
const server = await startDriver({ TAMSEL_DATA_DIR: data.folder });
try {
  const driver = await server.session();
  await wait_ready(driver);
  const made = await driver.executeAsyncScript(make_notes);
  if (made.error) throw new Error(made.error);
  console.log(`note sizes: text ${(made.sizes[0] / 1024).toFixed(0)} KB, pictures ${(made.sizes[1] / 1024 / 1024).toFixed(2)} MB`);
  await driver.executeScript(`window.dispatchEvent(new CustomEvent('study-open', { detail: 'notes' }))`);
  await driver.wait(() => driver.executeScript(`return !!document.querySelector('.notes-pane:not([aria-busy="true"]) select[aria-label="Note kind"]')`), 10000);
  // The first opening also fetches the editor's code; it is reported on its own.
  await driver.executeScript(`const s = document.querySelector('select[aria-label="Note kind"]'); s.value = 'topic'; s.dispatchEvent(new Event('change', { bubbles: true }));`);
  await driver.wait(() => driver.executeScript(`return !!document.querySelector('.note-surface')`), 10000);
  const first = await driver.executeAsyncScript(choose, null, made.ids[0], 0);
  await driver.executeScript(`document.querySelector('.write-note')?.click()`);
  console.log(`first opening with the editor's code: ${first.ms.toFixed(1)} ms`);

  const opened = [];
  for (let run = 0; run < openings; run += 1) {
    const id = made.ids[1 + (run % 2)];
    const result = await driver.executeAsyncScript(choose, null, id, 3);
    opened.push(result.ms);
  }
  summary('opening a 1 MB note with pictures', opened);

  await driver.executeAsyncScript(choose, null, made.ids[0], 0);
  const typed = await driver.executeAsyncScript(type_keys, keystrokes, false);
  summary('keystroke in a 100 KB note (editor work)', typed.work);
  summary('keystroke in a 100 KB note (to the next frame)', typed.frame);
  const plain = await driver.executeAsyncScript(type_keys, keystrokes, true);
  summary('keystroke in a plain editable element with the same text (work)', plain.work);
  summary('keystroke in a plain editable element with the same text (to the next frame)', plain.frame);
  await driver.quit();
} finally {
  server.stop();
}
