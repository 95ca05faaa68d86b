// @vitest-environment jsdom
import { beforeEach, describe, expect, test } from 'vitest';
import type { InstallProgress, Release, UpdateInfo } from '../../lib/commands/updates';
import { install_bridge, settle, type FakeBridge, type FakeChannel } from '../../lib/testing/bridge';
import { cancel_install, install, open_updates, restart, run_check, set_automatic, start_updates, updates } from './updates.svelte';
import { bar_maximum, installed_text, no_info, offered_action, received_line } from './update_text';

const release = (fields: Partial<Release> = {}): Release => ({
  version: '1.1.0',
  date: '2026-12-01',
  notes: 'Faster search.\nFixes.',
  download_page: 'https://orvelletamsel.org/#download',
  packages: {},
  missing_for_this_system: false,
  ...fields,
});

const info = (fields: Partial<UpdateInfo> = {}): UpdateInfo => ({ current: '1.0.4', automatic: true, kind: 'deb', release: null, newer: false, ...fields });

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((yes, no) => ((resolve = yes), (reject = no)));
  return { promise, resolve, reject };
}

let bridge: FakeBridge;

beforeEach(() => {
  bridge = install_bridge({});
  Object.assign(updates, { open: false, info: { ...no_info }, status: '', busy: false, stage: '', received: 0, total: 0, installed: false, notice: false });
});

describe('a check', () => {
  test.each([
    {
      name: 'the running version is the newest',
      reply: release({ version: '1.0.4' }),
      after: info({ newer: false }),
      status: 'You have the newest version (1.0.4)',
      notice: false,
      action: 'none',
    },
    {
      name: 'a newer version for an installation that installs it',
      reply: release(),
      after: info({ newer: true }),
      status: 'Version 1.1.0 is ready.',
      notice: true,
      action: 'install',
    },
    {
      name: 'a newer version for a copy that cannot install it',
      reply: release(),
      after: info({ newer: true, kind: null }),
      status: 'Version 1.1.0 is ready.',
      notice: true,
      action: 'download-page',
    },
    {
      name: 'another version without a package for this system',
      reply: release({ missing_for_this_system: true }),
      after: info({ newer: false }),
      status: 'Version 1.1.0 is not available for this system yet. You have version 1.0.4.',
      notice: false,
      action: 'none',
    },
    {
      name: 'the running version without a package for this system',
      reply: release({ version: '1.0.4', missing_for_this_system: true }),
      after: info({ newer: false }),
      status: 'You have the newest version (1.0.4)',
      notice: false,
      action: 'none',
    },
  ])('$name', async ({ reply, after, status, notice, action }) => {
    bridge.handlers.check_update = () => reply;
    bridge.handlers.update_info = () => ({ ...after, release: reply });
    await run_check(false);
    expect(updates.status).toBe(status);
    expect(updates.notice).toBe(notice);
    expect(offered_action(updates.info, updates.installed)).toBe(action);
    expect(updates.busy).toBe(false);
  });

  test('a user check is busy while it runs and shows its failure; an automatic one shows nothing', async () => {
    const reply = deferred<Release>();
    bridge.handlers.check_update = () => reply.promise;
    bridge.handlers.update_info = () => info();
    const running = run_check(false);
    expect(updates).toMatchObject({ busy: true, status: 'Checking for updates…' });
    reply.reject('Could not reach the update server. Check your connection and try again.');
    await running;
    expect(updates).toMatchObject({ busy: false, status: 'Could not reach the update server. Check your connection and try again.' });

    updates.status = '';
    bridge.handlers.check_update = () => Promise.reject('The update signature is missing or does not match. Nothing was installed.');
    const automatic = run_check(true);
    expect(updates.busy).toBe(false);
    await automatic;
    expect(updates.status).toBe('');
  });

  test('an automatic check that was not due changes nothing', async () => {
    Object.assign(updates, { status: 'Version 1.1.0 is ready.', notice: true });
    bridge.handlers.check_update = () => null;
    bridge.handlers.update_info = () => info({ newer: true, release: release() });
    await run_check(true);
    expect(updates).toMatchObject({ status: 'Version 1.1.0 is ready.', notice: true });
    expect(bridge.calls.find((call) => call.cmd === 'check_update')?.args).toEqual({ automatic: true });
  });

  test('only the main window checks at start, and a failed start is silent', async () => {
    bridge.handlers.update_info = () => info();
    bridge.handlers.check_update = () => null;
    await start_updates(false);
    expect(bridge.count('check_update')).toBe(0);
    expect(updates.info.current).toBe('1.0.4');
    await start_updates(true);
    expect(bridge.count('check_update')).toBe(1);

    bridge.handlers.update_info = () => Promise.reject('The update information is incomplete or invalid. Nothing was installed.');
    await start_updates(true);
    expect(updates.status).toBe('');
  });
});

describe('the window and the installation', () => {
  test('opening the window checks, except during or after an install', async () => {
    bridge.handlers.update_info = () => info();
    bridge.handlers.check_update = () => null;
    open_updates();
    await settle();
    expect(bridge.count('check_update')).toBe(1);
    updates.busy = true;
    open_updates();
    updates.busy = false;
    updates.installed = true;
    open_updates();
    expect(bridge.count('check_update')).toBe(1);
    expect(updates.open).toBe(true);
  });

  test('progress records drive the stage, the bar and the status, and success leaves only restart', async () => {
    const done = deferred<null>();
    let progress: FakeChannel<InstallProgress> | undefined;
    bridge.handlers.install_update = (args) => {
      progress = args.progress as FakeChannel<InstallProgress>;
      return done.promise;
    };
    Object.assign(updates, { notice: true, info: info({ newer: true, release: release() }) });
    const running = install();
    expect(updates).toMatchObject({ busy: true, stage: 'Downloading', status: 'Downloading update…', received: 0, total: 0 });
    const seen: unknown[] = [];
    const records: InstallProgress[] = [
      { stage: 'Downloading', received: 0, total: 0 },
      { stage: 'Downloading', received: 1536, total: 4096 },
      { stage: 'Installing', received: 0, total: 0 },
    ];
    for (const record of records) {
      progress!.onmessage(record);
      seen.push({ stage: updates.stage, status: updates.status, line: received_line(updates.received, updates.total), max: bar_maximum(updates.total) });
    }
    expect(seen).toEqual([
      { stage: 'Downloading', status: 'Downloading update…', line: '0 of 0 kilobytes', max: 1 },
      { stage: 'Downloading', status: 'Downloading update…', line: '2 of 4 kilobytes', max: 4096 },
      { stage: 'Installing', status: 'Installing update…', line: '0 of 0 kilobytes', max: 1 },
    ]);
    done.resolve(null);
    await running;
    expect(updates).toMatchObject({ busy: false, stage: '', installed: true, notice: false, status: installed_text });
    expect(offered_action(updates.info, updates.installed)).toBe('restart');
    expect(progress!.closed).toBe(true);
  });

  test('a cancelled install says so and offers the install again', async () => {
    const done = deferred<null>();
    bridge.handlers.install_update = () => done.promise;
    bridge.handlers.cancel_update = () => null;
    updates.info = info({ newer: true, release: release() });
    const running = install();
    const cancelling = cancel_install();
    expect(updates.status).toBe('Cancelling download…');
    await cancelling;
    expect(bridge.count('cancel_update')).toBe(1);
    done.reject('Update cancelled. Your current version is still available.');
    await running;
    expect(updates).toMatchObject({ busy: false, stage: '', installed: false, status: 'Update cancelled. Your current version is still available.' });
    expect(offered_action(updates.info, updates.installed)).toBe('install');
  });

  test.each([
    ['cancel_update', cancel_install, 'Could not cancel.'],
    ['restart_update', restart, 'Install an update before restarting.'],
  ] as const)('a failed %s shows its text', async (cmd, action, text) => {
    bridge.handlers[cmd] = () => Promise.reject(text);
    await action();
    expect(updates.status).toBe(text);
  });

  test('a refused automatic choice keeps the held one and shows why', async () => {
    updates.info = info({ automatic: false });
    bridge.handlers.update_automatic = () => Promise.reject('Could not save update settings.');
    expect(await set_automatic(true)).toBe(false);
    expect(updates.info.automatic).toBe(false);
    expect(updates.status).toBe('Could not save update settings.');
    bridge.handlers.update_automatic = () => null;
    expect(await set_automatic(true)).toBe(true);
    expect(updates.info.automatic).toBe(true);
    expect(bridge.calls.at(-1)?.args).toEqual({ enabled: true });
  });
});
