// Helpers of the pane tests: a native command called through the page's bridge, a field
// filled as its input event reports it, and a pane opened from the Panes menu.
import { waitForPage } from './driver.mjs';
import { click } from './reading.mjs';
import { Key, press } from './workspace.mjs';

// Answers {value} or {error} with the native side's text.
export const invoke = (driver, name, args = {}) =>
  driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     __TAMSEL__.invoke(arguments[0], arguments[1]).then((value) => done({ value }), (error) => done({ error: String(error) }));`,
    name,
    args,
  );

export const set_field = (driver, css, value, event = 'input') =>
  driver.executeScript(
    `const field = document.querySelector(arguments[0]); field.value = arguments[1]; field.dispatchEvent(new Event(arguments[2], { bubbles: true }));`,
    css,
    value,
    event,
  );

export async function open_from_panes_menu(driver, title) {
  await click(driver, '.menu-button', 'Panes');
  await driver.executeScript(
    `const entry = Array.from(document.querySelectorAll('.menu-check')).find((label) => label.querySelector('span').textContent.trim() === arguments[0]);
     if (!entry.querySelector('input').checked) entry.querySelector('input').click();`,
    title,
  );
  await press(driver, Key.ESCAPE);
}

// Switches the driver to the window whose page address ends in `address` (a pane window opens
// a while after open_pane answers) and returns its handle.
export async function switch_to_page(driver, address) {
  for (let tries = 0; tries < 100; tries += 1) {
    for (const handle of await driver.getAllWindowHandles()) {
      await driver.switchTo().window(handle);
      if ((await driver.getCurrentUrl()).endsWith(address)) {
        await waitForPage(driver);
        return handle;
      }
    }
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  throw new Error(`no window shows ${address}`);
}
