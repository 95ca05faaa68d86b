// The update commands of the native side: what it knows of updates, the check, the automatic
// choice, and the installation with its progress, cancel and restart.
import { channel, invoke, missingBridgeText } from '../native';

export interface UpdatePackage {
  url: string;
  size: number;
  sha256: string;
  signature: string;
}

export interface Release {
  version: string;
  date: string;
  notes: string;
  download_page: string;
  packages: Record<string, UpdatePackage>;
  missing_for_this_system: boolean;
}

// The install kind is null when this copy cannot install updates itself.
export type InstallKind = 'AppImage' | 'deb' | 'exe' | null;

export interface UpdateInfo {
  current: string;
  automatic: boolean;
  kind: InstallKind;
  release: Release | null;
  newer: boolean;
}

export interface InstallProgress {
  stage: string;
  received: number;
  total: number;
}

export const update_info = () => invoke<UpdateInfo>('update_info');

// Null when an automatic check was not due.
export const check_update = (automatic: boolean) => invoke<Release | null>('check_update', { automatic });

export const update_automatic = (enabled: boolean) => invoke<null>('update_automatic', { enabled });

// Resolves once the update is installed; each progress record reaches `progress` on the way.
export function install_update(progress: (message: InstallProgress) => void): Promise<null> {
  const messages = channel<InstallProgress>(progress);
  if (!messages) return Promise.reject(missingBridgeText);
  return invoke<null>('install_update', { progress: messages }).finally(() => messages.close());
}

export const cancel_update = () => invoke<null>('cancel_update');

export const restart_update = () => invoke<null>('restart_update');

export const update_download_page = () => invoke<null>('update_download_page');
