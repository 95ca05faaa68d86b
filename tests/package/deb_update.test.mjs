// The installed deb updates itself as a user meets it: started from /usr/bin with a loopback
// update server that offers a newer deb and a stand-in pkexec ($TAMSEL_TEST_PKEXEC, which
// runs dpkg as the test's root), the footer offers the new version, the window downloads it
// with progress, installs it and restarts into the installed program. Needs a test build's
// package (TAMSEL_UPDATE_TEST_SOURCE); tests/package/run makes one and checks dpkg afterwards.
//
// Environment: TAMSEL_UPDATE_PACKAGE (the newer deb), TAMSEL_UPDATE_VERSION (its version),
// TAMSEL_BUILD_DIR (the build folder of the update server's stand-in).
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, statSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { startDriver, until } from '../e2e/driver.mjs';
import { artifacts, screenshot } from '../e2e/reading.mjs';
import { end_programs, poll, processes_of, start_update_server, update_from_footer } from '../e2e/update_server.mjs';

const program = '/usr/lib/orvelle-tamsel/orvelle-tamsel';
const package_file = process.env.TAMSEL_UPDATE_PACKAGE;
const version = process.env.TAMSEL_UPDATE_VERSION;
// The build folder, whose tests hold the update server's stand-in.
const build = process.env.TAMSEL_BUILD_DIR;

describe('the installed deb updates itself', { timeout: 400000 }, () => {
  let server;
  let driver;
  let stand_in;
  const left = [];

  before(async () => {
    assert.ok(package_file && version && build, 'TAMSEL_UPDATE_PACKAGE and TAMSEL_UPDATE_VERSION name the newer deb, TAMSEL_BUILD_DIR the build');
    stand_in = await start_update_server({ build, folder: mkdtempSync(path.join(os.tmpdir(), 'tamsel-update-server-')), version, kind: 'deb', package_file });
    server = await startDriver({ TAMSEL_TEST_UPDATE_SOURCE: stand_in.source_file });
    mkdirSync(path.join(server.home, 'data', 'OrvelleTamsel'), { recursive: true });
    writeFileSync(path.join(server.home, 'data', 'OrvelleTamsel', 'updates.json'), '{"automatic":true,"last_check":0}');
    driver = await server.session({ binary: '/usr/bin/orvelle-tamsel' });
  });
  after(async () => {
    await driver?.quit().catch(() => {});
    server?.stop();
    end_programs(left);
    await stand_in?.close();
  });

  test('the footer offers the new version; the window downloads, installs and restarts', async () => {
    const before_install = statSync(program);
    const running = new Set(processes_of(program).map((entry) => entry.pid));
    const seen = await update_from_footer(driver, until, { version, shot: (name) => screenshot(driver, `deb-update-${name}`) });
    assert.equal(seen.checked.newest, version);
    assert.equal(seen.downloading.status, 'Downloading update…');
    assert.equal(seen.downloading.close_disabled, true);
    assert.ok(seen.installed.buttons.includes('Restart now'), JSON.stringify(seen.installed));
    assert.notEqual(statSync(program).ino, before_install.ino, 'dpkg put a new program file in place');
    const restarted = await poll(() => processes_of(program).find((entry) => !running.has(entry.pid)), 'the restarted program', 30000);
    left.push(restarted.pid);
    await new Promise((resolve) => setTimeout(resolve, 3000));
    mkdirSync(artifacts, { recursive: true });
    execFileSync('import', ['-window', 'root', path.join(artifacts, 'deb-update-restarted.png')]);
  });
});
