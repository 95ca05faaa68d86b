// The texts of the updates window and its footer notice, from what the native side replied.
import type { InstallProgress, Release, UpdateInfo } from '../../lib/commands/updates';

export const checking_text = 'Checking for updates…';
export const downloading_text = 'Downloading update…';
export const installing_text = 'Installing update…';
export const cancelling_text = 'Cancelling download…';
export const installed_text = 'The update is installed. Restart when you are ready.';
export const download_page_text = 'Use the download page to update this installation.';

export const no_info: UpdateInfo = { current: '', automatic: false, kind: null, release: null, newer: false };

// What a check that brought a release says, in this order: ready, not yet for this system
// (only when its version is another than the running one), else the newest.
export function checked_text(release: Release, info: UpdateInfo): string {
  if (info.newer) return `Version ${release.version} is ready.`;
  if (release.missing_for_this_system && release.version !== info.current)
    return `Version ${release.version} is not available for this system yet. You have version ${info.current}.`;
  return `You have the newest version (${info.current})`;
}

export const progress_text = (message: InstallProgress): string =>
  message.stage === 'Installing' ? installing_text : downloading_text;

// Whole kilobytes, as the line under the progress bar shows them.
export const kilobytes = (bytes: number): number => Math.round(bytes / 1024);

export const received_line = (received: number, total: number): string =>
  `${kilobytes(received)} of ${kilobytes(total)} kilobytes`;

// The bar's maximum: a total not known yet still draws an empty bar.
export const bar_maximum = (total: number): number => (total === 0 ? 1 : total);

export type UpdateAction = 'restart' | 'install' | 'download-page' | 'none';

// The one action the window offers under the status line.
export function offered_action(info: UpdateInfo, installed: boolean): UpdateAction {
  if (installed) return 'restart';
  if (info.newer && info.kind !== null) return 'install';
  if (info.newer) return 'download-page';
  return 'none';
}
