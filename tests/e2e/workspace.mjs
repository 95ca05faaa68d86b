// Helpers of the workspace tests: the dock's groups as the page lays them out, keys pressed
// on the page, and tab drags with the pointer.
import { Key } from './keys.mjs';

// Every group of the dock on screen (a maximised group's neighbours are laid out with no
// size): its tabs (pane titles), the active one and its box relative to the dock.
export function dock_groups(driver) {
  return driver.executeScript(`
    const dock = document.querySelector('.dv-dockview').getBoundingClientRect();
    return Array.from(document.querySelectorAll('.dv-groupview')).filter((group) => {
      const box = group.getBoundingClientRect();
      return group.offsetParent !== null && box.width > 2 && box.height > 2;
    }).map((group) => {
      const box = group.getBoundingClientRect();
      const name = (tab) => tab.querySelector('.pane-tab-title').textContent.trim();
      return {
        tabs: Array.from(group.querySelectorAll('.dv-tab'), name),
        active: name(group.querySelector('.dv-tab.dv-active-tab') ?? group.querySelector('.dv-tab')),
        left: box.left - dock.left, top: box.top - dock.top, width: box.width, height: box.height,
        right: box.right - dock.left, bottom: box.bottom - dock.top,
      };
    });`);
}

export function dock_size(driver) {
  return driver.executeScript(`const box = document.querySelector('.dv-dockview').getBoundingClientRect(); return { width: box.width, height: box.height };`);
}

export const group_of = (groups, title) => groups.find((group) => group.tabs.includes(title));

// Presses a key combination with the focus on the page itself.
export async function press(driver, ...keys) {
  await driver.executeScript('document.activeElement?.blur?.()');
  await press_here(driver, ...keys);
}

// Presses keys where the focus is: modifiers down, the last key, modifiers up.
export async function press_here(driver, ...keys) {
  const actions = driver.actions();
  const modifiers = keys.slice(0, -1);
  for (const key of modifiers) actions.keyDown(key);
  actions.sendKeys(keys.at(-1));
  for (const key of modifiers.reverse()) actions.keyUp(key);
  await actions.perform();
}

// Drags the tab titled `title` by the pointer to the point (x, y) of the dock.
export async function drag_tab(driver, title, x, y) {
  const tab = await driver.executeScript(
    `return Array.from(document.querySelectorAll('.dv-tab')).find((tab) => tab.querySelector('.pane-tab-title').textContent.trim() === arguments[0])`,
    title,
  );
  const dock = await driver.executeScript(`const box = document.querySelector('.dv-dockview').getBoundingClientRect(); return { left: box.left, top: box.top };`);
  const rect = await driver.executeScript(`const box = arguments[0].getBoundingClientRect(); return { left: box.left + 20, top: box.top + box.height / 2 };`, tab);
  const start = { x: Math.round(rect.left), y: Math.round(rect.top) };
  const end = { x: Math.round(dock.left + x), y: Math.round(dock.top + y) };
  const actions = driver.actions();
  actions.move({ x: start.x, y: start.y, origin: 'viewport' }).press();
  for (let step = 1; step <= 8; step += 1)
    actions.move({ x: Math.round(start.x + ((end.x - start.x) * step) / 8), y: Math.round(start.y + ((end.y - start.y) * step) / 8), origin: 'viewport', duration: 20 });
  await actions.perform();
  const preview = await driver.executeScript(`const p = document.querySelector('.dock-preview'); return p ? p.dataset.position : null;`);
  await driver.actions().release().perform();
  return preview;
}

export { Key };
