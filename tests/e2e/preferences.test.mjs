// End-to-end tests of the Preferences dialog in the real orvelle-tamsel: opening it with its
// shortcut, changing the look and seeing it applied, adding a module folder, and exporting,
// resetting and importing every setting through the file dialogs' test answers.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { startDriver } from './driver.mjs';
import { click, screenshot, wait_for_saved } from './reading.mjs';
import { until, use_preset } from './window.mjs';
import { invoke, switch_to_page } from './pane_helpers.mjs';
import { Key, press } from './workspace.mjs';

// What the dialog shows, as the person reads it.
const dialog_state = (driver) =>
  driver.executeScript(`
    const dialog = document.querySelector('dialog.preferences-dialog');
    if (!dialog || !dialog.open) return null;
    const text = (element) => element ? element.textContent.trim() : null;
    return {
      section: text(dialog.querySelector('.preferences-nav button.active')),
      sections: Array.from(dialog.querySelectorAll('.preferences-nav button'), text),
      status: text(dialog.querySelector('.preferences-status')),
      notes: Array.from(dialog.querySelectorAll('.preferences-note'), text),
      lines: Array.from(dialog.querySelectorAll('.preferences-options p, .preferences-options li'), text),
    };`);

const open_dialog = async (driver) => {
  await press(driver, Key.CONTROL, ',');
  return until(driver, 'return !!document.querySelector("dialog.preferences-dialog[open]")', 'the Preferences dialog to open');
};

// Sets a labelled control of the dialog as a person's choice does, and fires its change.
const choose = (driver, label, value) =>
  driver.executeScript(
    `const dialog = document.querySelector('dialog.preferences-dialog');
     const label = Array.from(dialog.querySelectorAll('label')).find((l) => l.firstChild.textContent.trim() === arguments[0]);
     const control = label.querySelector('select, input');
     control.value = arguments[1];
     control.dispatchEvent(new Event('change', { bubbles: true }));`,
    label,
    value,
  );

const section = (driver, name) => click(driver, 'dialog.preferences-dialog .preferences-nav button', name);

async function start(extra) {
  const server = await startDriver(extra);
  const driver = await server.session();
  await driver.wait(() => driver.executeScript('return document.documentElement.dataset.ready === "true"'), 20000);
  return { server, driver };
}

describe('preferences dialog', { timeout: 180000 }, () => {
  const scratch = mkdtempSync(path.join(os.tmpdir(), 'tamsel-preferences-'));
  const modules = path.join(scratch, 'more modules');
  mkdirSync(modules);
  let first;

  before(async () => {
    first = await start({ TAMSEL_TEST_PICK: modules });
  });
  after(async () => {
    await first?.driver.quit();
    first?.server.stop();
  });

  test('opens on its shortcut and applies the look as it is chosen', async () => {
    const { driver, server } = first;
    await open_dialog(driver);
    let state = await dialog_state(driver);
    assert.equal(state.section, 'Look and feel');
    assert.equal(state.status, '');
    assert.equal(state.sections.length, 10);
    assert.deepEqual(state.notes, ['Installed font discovery is not available yet; enter an installed name in Reading font.']);

    await choose(driver, 'Theme', 'dark');
    await until(driver, 'return document.documentElement.dataset.theme === "dark"', 'the dark theme');
    await choose(driver, 'Interface size', '1.2');
    await until(driver, 'return document.documentElement.style.fontSize === "19.2px"', 'the interface at 120 %');
    await choose(driver, 'Reading font', '   ');
    await choose(driver, 'Reading size', '5');
    await choose(driver, 'Line spacing', '2.2');
    const saved = await wait_for_saved(server.home, (file) => file.theme === 'dark' && file.appearance?.spacing === 2.2, 'the look was not saved');
    assert.equal(saved.scale, 1.2);
    assert.equal(saved.scale_manual, true);
    assert.equal(saved.appearance.font, 'Noto Sans');
    assert.equal(saved.appearance.size, 1, 'a size outside 0.75 to 3 is not taken');
    const fields = await driver.executeScript(`
      const value = (name) => Array.from(document.querySelectorAll('dialog.preferences-dialog label'))
        .find((l) => l.firstChild.textContent.trim() === name).querySelector('input').value;
      return [value('Reading font'), value('Reading size')];`);
    assert.deepEqual(fields, ['Noto Sans', '1'], 'the fields show what is stored');
    await screenshot(driver, 'preferences-look.png');

    // The shortcut closes it again; opened anew it starts at its first section.
    await section(driver, 'Notes');
    await press(driver, Key.CONTROL, ',');
    await until(driver, 'return !document.querySelector("dialog.preferences-dialog")', 'the dialog to close');
    await open_dialog(driver);
    state = await dialog_state(driver);
    assert.equal(state.section, 'Look and feel');
  });

  test('adds a module folder once and rescans', async () => {
    const { driver, server } = first;
    await section(driver, 'Bibles and modules');
    for (let round = 0; round < 2; round += 1) {
      await click(driver, 'dialog.preferences-dialog button', 'Add module folder…');
      await until(driver, 'return document.querySelector(".preferences-status").textContent === "Module folders saved."', 'the folder to be saved');
    }
    const saved = await wait_for_saved(server.home, (file) => file.extra_folders?.length > 0, 'the module folder was not saved');
    assert.deepEqual(saved.extra_folders, [modules]);
    await click(driver, 'dialog.preferences-dialog button', 'Rescan');
    await until(driver, 'return document.querySelector(".preferences-status").textContent === "Modules rescanned."', 'the rescan');
    await screenshot(driver, 'preferences-modules.png');

    // The Library section holds the Library pane's own content, laid out as in the pane: a
    // built-in book's check box sits on the line of its title.
    await section(driver, 'Library');
    const check = await until(
      driver,
      `const label = document.querySelector('dialog.preferences-dialog .preferences-library .library-check');
       if (!label) return null;
       const box = label.querySelector('input').getBoundingClientRect();
       const title = label.querySelector('span').getBoundingClientRect();
       return { title: label.textContent.trim(), beside: title.left >= box.right && title.top < box.bottom && title.bottom > box.top };`,
      'the built-in books in the Library section',
    );
    assert.equal(check.beside, true, `the check box of ${check.title} is not beside its title`);
    await screenshot(driver, 'preferences-library.png');
    await press(driver, Key.ESCAPE);
    await until(driver, 'return !document.querySelector("dialog.preferences-dialog")', 'Escape to close the dialog');
  });

  test('exports, resets and imports every setting, and a pending save does not undo the import', async () => {
    const exported = path.join(scratch, 'Orvelle-Tamsel-settings.json');
    const second = await start({ TAMSEL_TEST_PICK: exported, TAMSEL_TEST_SAVE: `${scratch}/` });
    const { driver, server } = second;
    const panes = () => driver.executeScript(`return Array.from(document.querySelectorAll('section[data-pane]'), (pane) => pane.dataset.pane).sort()`);
    const tabs = () => driver.executeScript(`return Array.from(document.querySelectorAll('[data-pane="bible"] [role="tab"]'), (tab) => tab.textContent.trim())`);
    const preset = () => driver.executeScript(`return document.querySelector('header .preset')?.textContent`);
    try {
      const main = await driver.getWindowHandle();
      await use_preset(driver, 'Study desk');
      const study_desk = await panes();
      const bible_tabs = await tabs();
      // A pane window beside the main one, whose layout is its own.
      assert.deepEqual(await invoke(driver, 'open_pane', { pane: 'notes' }), { value: null });
      await switch_to_page(driver, 'index.html?pane=notes');
      const pane_window = await driver.getWindowHandle();
      await until(driver, `return !!document.querySelector('section[data-pane="notes"]')`, 'the Notes pane window');
      const pane_layout = await panes();
      await driver.switchTo().window(main);

      await open_dialog(driver);
      await choose(driver, 'Theme', 'dark');
      await wait_for_saved(server.home, (file) => file.theme === 'dark' && file.preset === 'Study desk', 'the theme and layout were not saved');
      await section(driver, 'Advanced');
      await click(driver, 'dialog.preferences-dialog button', 'Export all settings…');
      await until(driver, 'return document.querySelector(".preferences-status").textContent.startsWith("Settings exported to ")', 'the export');
      const file = JSON.parse(readFileSync(exported, 'utf8'));
      assert.equal(file.format, 'Orvelle Tamsel settings');
      assert.equal(file.settings.theme, 'dark');

      await click(driver, 'dialog.preferences-dialog button', 'Reset everything…');
      await screenshot(driver, 'preferences-reset.png');
      await click(driver, 'dialog.preferences-dialog button', 'Yes, reset preferences');
      await until(driver, 'return document.querySelector(".preferences-status").textContent === "Settings restored."', 'the reset');
      await until(driver, 'return document.documentElement.dataset.theme !== "dark"', 'the reset theme');
      await wait_for_saved(server.home, (saved) => saved.theme === 'system', 'the reset was not written');
      await until(driver, `return document.querySelector('header .preset')?.textContent !== 'Study desk'`, 'the reset layout');

      // A change whose save waits for its quiet period, then the import at once.
      await section(driver, 'Look and feel');
      await choose(driver, 'Interface size', '0.8');
      await section(driver, 'Advanced');
      await click(driver, 'dialog.preferences-dialog button', 'Import settings…');
      await until(driver, 'return document.querySelector(".preferences-status").textContent === "Settings restored."', 'the import');
      await until(driver, 'return document.documentElement.dataset.theme === "dark"', 'the imported theme');
      await new Promise((resolve) => setTimeout(resolve, 1500));
      const after_import = await wait_for_saved(server.home, (saved) => saved.theme === 'dark', 'the import was overwritten');
      assert.notEqual(after_import.scale, 0.8, 'the pending save wrote over the import');
      // Layout, tabs and theme are back in the main window; the pane window keeps its own.
      assert.equal(await preset(), 'Study desk');
      assert.deepEqual(await panes(), study_desk);
      assert.deepEqual(await tabs(), bible_tabs);
      await driver.switchTo().window(pane_window);
      assert.deepEqual(await panes(), pane_layout);
      await driver.switchTo().window(main);
      await screenshot(driver, 'preferences-imported.png');
    } finally {
      await driver.quit();
      server.stop();
    }
  });
});
