// The update state of one window: what the native side knows of updates, the check, the
// installation with its progress, and the footer notice. The native side does every step;
// this module holds only its replies and what the window shows of them.
import {
  cancel_update,
  check_update,
  install_update,
  restart_update,
  update_automatic,
  update_download_page,
  update_info,
  type InstallProgress,
  type UpdateInfo,
} from '../../lib/commands/updates';
import { errorText } from '../../lib/native';
import { cancelling_text, checked_text, checking_text, downloading_text, installed_text, no_info, progress_text } from './update_text';

export const updates = $state({
  open: false,
  info: { ...no_info } as UpdateInfo,
  status: '',
  busy: false,
  stage: '' as '' | 'Downloading' | 'Installing',
  received: 0,
  total: 0,
  installed: false,
  notice: false,
});

async function reload_info(): Promise<void> {
  updates.info = await update_info();
}

// A check by the user shows it is running and says what it found or why it failed; an
// automatic check changes nothing unless it brings a release.
export async function run_check(automatic: boolean): Promise<void> {
  if (!automatic) {
    updates.busy = true;
    updates.status = checking_text;
  }
  try {
    const release = await check_update(automatic);
    await reload_info();
    if (release) {
      updates.notice = updates.info.newer;
      updates.status = checked_text(release, updates.info);
    }
  } catch (error) {
    if (!automatic) updates.status = errorText(error);
  } finally {
    if (!automatic) updates.busy = false;
  }
}

// The start of each window: what the native side knows, then (main window only) the daily
// automatic check. Failures here are not shown.
export async function start_updates(automatic_start: boolean): Promise<void> {
  try {
    await reload_info();
    if (automatic_start) await run_check(true);
  } catch {
    // The window and the notice still work once the user checks.
  }
}

export function open_updates(): void {
  updates.open = true;
  if (!updates.busy && !updates.installed) void run_check(false);
}

export function close_updates(): void {
  if (!updates.busy) updates.open = false;
}

function take_progress(message: InstallProgress): void {
  updates.stage = message.stage === 'Installing' ? 'Installing' : 'Downloading';
  updates.received = message.received;
  updates.total = message.total;
  updates.status = progress_text(message);
}

export async function install(): Promise<void> {
  if (updates.busy) return;
  Object.assign(updates, { busy: true, stage: 'Downloading', status: downloading_text, received: 0, total: 0 });
  try {
    await install_update(take_progress);
    updates.installed = true;
    updates.notice = false;
    updates.status = installed_text;
  } catch (error) {
    updates.status = errorText(error);
  } finally {
    updates.busy = false;
    updates.stage = '';
  }
}

export async function cancel_install(): Promise<void> {
  updates.status = cancelling_text;
  try {
    await cancel_update();
  } catch (error) {
    updates.status = errorText(error);
  }
}

async function shown_failure(call: () => Promise<unknown>): Promise<void> {
  try {
    await call();
  } catch (error) {
    updates.status = errorText(error);
  }
}

export const restart = () => shown_failure(restart_update);

export const open_download_page = () => shown_failure(update_download_page);

// Whether the native side took the choice; the box goes back to the held one when not.
export async function set_automatic(enabled: boolean): Promise<boolean> {
  try {
    await update_automatic(enabled);
    updates.info = { ...updates.info, automatic: enabled };
    return true;
  } catch (error) {
    updates.status = errorText(error);
    return false;
  }
}
