// End-to-end tests of narrow panes and of keeping one's place, in the real window: in the
// Everything layout at 1024 × 700 every button of every pane lies whole inside its pane and
// is not covered; after a change of layout, "Study note" or going to the same place again,
// the selected verse is in view, and the Parallel and Comparison panes show its row.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { startDriver } from './driver.mjs';
import { screenshot, wait_ready } from './reading.mjs';
import { go_to_verse, until, use_preset } from './window.mjs';

// Where the selected verse stands in its scrolling area: whole inside it, or not.
const in_view = (driver, item, area, inset = '') =>
  driver.executeScript(
    `const item = document.querySelector(arguments[0]);
     const area = item?.closest(arguments[1]);
     if (!item || !area) return null;
     const box = item.getBoundingClientRect();
     const room = area.getBoundingClientRect();
     const top = room.top + (arguments[2] ? area.querySelector(arguments[2]).getBoundingClientRect().height : 0);
     return box.top >= top - 1 && box.bottom <= room.bottom + 1;`,
    item,
    area,
    inset,
  );

// Every button of the pane shown in each group that is not whole inside its pane or is
// covered by something else. A button below the pane's bottom counts only when nothing in
// the pane scrolls it into reach.
const cut_off_buttons = (driver) =>
  driver.executeScript(`
    const faults = [];
    for (const pane of document.querySelectorAll('.dv-groupview section[data-pane]')) {
      if (pane.offsetParent === null) continue;
      const room = pane.getBoundingClientRect();
      if (room.width < 2 || room.height < 2) continue;
      for (const button of pane.querySelectorAll('button, summary, select, input:not([type="hidden"])')) {
        const box = button.getBoundingClientRect();
        // Controls of a closed disclosure are laid out but not shown.
        if (button.offsetParent === null || box.width === 0 || box.height === 0 || !button.checkVisibility({ visibilityProperty: true })) continue;
        const name = pane.dataset.pane + ': ' + (button.getAttribute('aria-label') || button.textContent.trim().slice(0, 30) || button.tagName);
        if (box.left < room.left - 0.5 || box.right > room.right + 0.5) {
          faults.push(name + ' sticks out sideways (' + Math.round(box.left) + '–' + Math.round(box.right) + ' in ' + Math.round(room.left) + '–' + Math.round(room.right) + ')');
          continue;
        }
        if (button.scrollWidth > button.clientWidth + 1 && !/^(INPUT|SELECT|TEXTAREA)$/.test(button.tagName)) {
          faults.push(name + ' shows its text cut off');
          continue;
        }
        let scroller = button.parentElement;
        while (scroller && scroller !== pane.parentElement && !(scroller.scrollHeight > scroller.clientHeight + 1 && /auto|scroll/.test(getComputedStyle(scroller).overflowY)))
          scroller = scroller.parentElement;
        const reachable = scroller && scroller !== pane.parentElement;
        const area = reachable ? scroller.getBoundingClientRect() : room;
        if (box.top < area.top - 0.5 || box.bottom > area.bottom + 0.5) {
          if (!reachable) faults.push(name + ' is cut off below or above');
          continue;
        }
        const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
        if (hit && hit !== button && !button.contains(hit) && !hit.contains(button) && button.closest('label') !== hit.closest('label'))
          faults.push(name + ' is covered by ' + (hit.className || hit.tagName));
      }
    }
    return faults;`);

describe('narrow panes and one’s place', { timeout: 300000 }, () => {
  let server;
  let driver;

  before(async () => {
    server = await startDriver();
    driver = await server.session();
    await wait_ready(driver);
  });
  after(async () => {
    await driver?.quit();
    server?.stop();
  });

  test('the selected verse stays in view after a change of layout, "Study note" and going there again', async () => {
    await go_to_verse(driver, 'Psalm 119:150');
    await until(driver, `return document.querySelector('.chapter .verse.selected')?.dataset.verse === '150'`, 'Psalm 119:150 selected');
    await driver.wait(() => in_view(driver, '.chapter .verse.selected', '.chapter'), 10000).catch(() => {});
    assert.equal(await in_view(driver, '.chapter .verse.selected', '.chapter'), true, 'after going there');

    for (const name of ['Tiled', 'Reading', 'Classic']) {
      await use_preset(driver, name);
      await until(driver, `return !!document.querySelector('.chapter .verse.selected')`, 'the chapter');
      await driver.wait(() => in_view(driver, '.chapter .verse.selected', '.chapter'), 10000).catch(() => {});
      assert.equal(await in_view(driver, '.chapter .verse.selected', '.chapter'), true, `after the ${name} layout`);
    }

    await driver.executeScript(`Array.from(document.querySelectorAll('.personal-actions button')).find((b) => b.textContent.trim() === 'Study note').click()`);
    await new Promise((resolve) => setTimeout(resolve, 800));
    assert.equal(await in_view(driver, '.chapter .verse.selected', '.chapter'), true, 'after "Study note"');

    await driver.executeScript(`document.querySelector('.chapter').scrollTop = 0`);
    assert.equal(await in_view(driver, '.chapter .verse.selected', '.chapter'), false);
    await go_to_verse(driver, 'Psalm 119:150');
    await driver.wait(() => in_view(driver, '.chapter .verse.selected', '.chapter'), 10000).catch(() => {});
    assert.equal(await in_view(driver, '.chapter .verse.selected', '.chapter'), true, 'after going to the same place again');
  });

  test('the Parallel and Comparison panes show the selected verse’s row', async () => {
    await go_to_verse(driver, 'John 3:16');
    await use_preset(driver, 'Parallel');
    await until(driver, `return !!document.querySelector('.aligned-verse.selected')`, 'the aligned rows');
    await driver.wait(() => in_view(driver, '.aligned-verse.selected', '.aligned-comparison', '.comparison-heading'), 10000).catch(() => {});
    assert.equal(await in_view(driver, '.aligned-verse.selected', '.aligned-comparison', '.comparison-heading'), true, 'John 3:16 in the Parallel pane');
    await screenshot(driver, 'parallel-john-3-16.png');

    await use_preset(driver, 'Tiled');
    await until(driver, `return !!document.querySelector('[data-study="comparison"] .compared')`, 'the comparison');
    const key = await driver.executeScript(`return document.querySelector('.bible-tab [data-module][aria-selected="true"]')?.dataset.module ?? document.querySelector('[data-module][aria-selected="true"]')?.dataset.module`);
    await driver.wait(() => in_view(driver, `[data-study="comparison"] .compared[data-key="${key}"]`, '[data-study="comparison"]'), 10000).catch(() => {});
    assert.equal(await in_view(driver, `[data-study="comparison"] .compared[data-key="${key}"]`, '[data-study="comparison"]'), true, 'the current Bible in the Comparison pane');
  });

  test('in the Everything layout at 1024 × 700 every control lies whole inside its pane', async () => {
    await driver.manage().window().setRect({ width: 1024, height: 700 });
    await until(driver, `return window.innerWidth <= 1024`, 'the narrow window');
    await use_preset(driver, 'Everything');
    const faults = [];
    const groups = await driver.executeScript(`return document.querySelectorAll('.dv-groupview').length`);
    for (let group = 0; group < groups; group += 1) {
      const tabs = await driver.executeScript(`return document.querySelectorAll('.dv-groupview')[arguments[0]].querySelectorAll('.dv-tab').length`, group);
      for (let tab = 0; tab < tabs; tab += 1) {
        const element = await driver.executeScript(`return document.querySelectorAll('.dv-groupview')[arguments[0]].querySelectorAll('.dv-tab')[arguments[1]]`, group, tab);
        await driver.actions().move({ origin: element }).press().release().perform();
        await new Promise((resolve) => setTimeout(resolve, 400));
        await until(driver, `return !document.querySelector('[data-ready="false"], [aria-busy="true"]')`, 'the pane', 20000);
        faults.push(...(await cut_off_buttons(driver)));
      }
    }
    await screenshot(driver, 'everything-1024x700.png');
    assert.deepEqual([...new Set(faults)], []);
  });
});
