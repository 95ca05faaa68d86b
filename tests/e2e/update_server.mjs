// A stand-in for the update server on loopback: HTTPS with a certificate authority of its
// own, a manifest of one release signed with a key pair made for the run, and the package
// file sent in small pieces, so that the window's progress can be watched. The program takes
// it through $TAMSEL_TEST_UPDATE_SOURCE, which only a test build reads.
import { execFileSync } from 'node:child_process';
import { createHash, generateKeyPairSync, sign } from 'node:crypto';
import { readdirSync, readFileSync, readlinkSync, statSync, writeFileSync } from 'node:fs';
import https from 'node:https';
import path from 'node:path';

export const download_page = 'https://orvelletamsel.org/#download';

// Whether the program is a test build that reads $TAMSEL_TEST_UPDATE_SOURCE: only such a build
// carries the variable's name. A package build talks to the real update server instead.
export function reads_test_source(program_folder) {
  const library = path.join(program_folder, 'orvelle-tamsel-desktop.so');
  try {
    return readFileSync(library).includes('TAMSEL_TEST_UPDATE_SOURCE');
  } catch {
    return false;
  }
}

function make_certificates(folder) {
  const file = (name) => path.join(folder, name);
  const openssl = (...args) => execFileSync('openssl', args, { stdio: ['ignore', 'ignore', 'pipe'] });
  const key = ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes'];
  openssl('req', '-x509', ...key, '-keyout', file('ca.key'), '-out', file('ca.pem'), '-days', '2', '-subj', '/CN=Update stand-in authority',
    '-addext', 'basicConstraints=critical,CA:TRUE', '-addext', 'keyUsage=critical,keyCertSign,cRLSign');
  openssl('req', ...key, '-keyout', file('server.key'), '-out', file('server.csr'), '-subj', '/CN=127.0.0.1');
  writeFileSync(file('server.ext'), 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n');
  openssl('x509', '-req', '-in', file('server.csr'), '-CA', file('ca.pem'), '-CAkey', file('ca.key'), '-CAcreateserial',
    '-out', file('server.pem'), '-days', '2', '-extfile', file('server.ext'));
  return { ca: file('ca.pem'), key: readFileSync(file('server.key')), cert: readFileSync(file('server.pem')) };
}

// Serves `package_file` as the package of `kind` of release `version`. Resolves with the
// path of the source file for $TAMSEL_TEST_UPDATE_SOURCE, the requests seen and close().
export async function start_update_server({ folder, version, kind, package_file, piece = 256 * 1024, pause_ms = 25 }) {
  const certificates = make_certificates(folder);
  const keys = generateKeyPairSync('ed25519');
  const public_key = Buffer.from(keys.publicKey.export({ format: 'jwk' }).x, 'base64url').toString('base64');
  const bytes = readFileSync(package_file);
  const requests = [];
  let manifest = Buffer.alloc(0);
  let signature = '';
  const server = https.createServer({ key: certificates.key, cert: certificates.cert }, (request, response) => {
    requests.push(request.url);
    if (request.url === '/update/latest.json') return response.end(manifest);
    if (request.url === '/update/latest.json.sig') return response.end(signature);
    if (request.url !== '/packages/update.bin') {
      response.statusCode = 404;
      return response.end();
    }
    response.setHeader('Content-Length', bytes.length);
    let offset = 0;
    const next = () => {
      if (response.destroyed) return;
      if (offset >= bytes.length) return response.end();
      response.write(bytes.subarray(offset, offset + piece));
      offset += piece;
      setTimeout(next, pause_ms);
    };
    next();
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const base = `https://127.0.0.1:${server.address().port}`;
  const url = `${base}/packages/update.bin`;
  const sha256 = createHash('sha256').update(bytes).digest('hex');
  const message = `Orvelle Tamsel update\n${version}\n${kind}\n${url}\n${bytes.length}\n${sha256}\n`;
  const package_signature = sign(null, Buffer.from(message), keys.privateKey).toString('base64');
  manifest = Buffer.from(
    JSON.stringify({
      version,
      date: '2026-12-20',
      notes: `What is new in ${version}:\n- A steadier reader.`,
      download_page,
      packages: { [kind]: { url, size: statSync(package_file).size, sha256, signature: package_signature } },
    }),
  );
  signature = `${sign(null, manifest, keys.privateKey).toString('base64')}\n`;
  const source_file = path.join(folder, 'update-source.json');
  writeFileSync(source_file, JSON.stringify({ base, public_key, certificate_authority: certificates.ca }));
  return {
    source_file,
    requests,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

// The running processes whose program file is `file`, with their environments.
export function processes_of(file) {
  const found = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (readlinkSync(`/proc/${entry}/exe`) === file) found.push({ pid: Number(entry), environ: readFileSync(`/proc/${entry}/environ`, 'latin1') });
    } catch {
      // Gone, or not ours to read.
    }
  }
  return found;
}

// Ends the programs that a restart started: no driver knows of them.
export function end_programs(pids) {
  for (const pid of pids)
    try {
      process.kill(pid, 'SIGTERM');
    } catch {
      // Already gone.
    }
}

export async function poll(check, what, ms) {
  const deadline = Date.now() + ms;
  for (;;) {
    const value = check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
}

const window_state = `
  const dialog = document.querySelector('dialog.updates-window');
  const progress = dialog?.querySelector('progress');
  return {
    open: dialog?.open ?? false,
    status: dialog?.querySelector('[role="status"]')?.textContent.trim() ?? '',
    newest: dialog?.querySelector('[data-newest]')?.textContent ?? '',
    buttons: Array.from(dialog?.querySelectorAll('button') ?? [], (button) => button.textContent.trim() + (button.disabled ? ' (disabled)' : '')),
    close_disabled: dialog?.querySelector('.dialog-close')?.disabled ?? null,
    received: progress ? Number(progress.value) : null,
    maximum: progress ? Number(progress.max) : null,
    line: progress?.nextElementSibling?.textContent ?? '',
  };`;

async function wait_window(driver, until, accept, what, ms) {
  return until(() => driver.executeScript(window_state), what, ms, accept);
}

// What a user does once the footer offers `version`: open the window from the notice, install
// and watch the download, then restart. `shot(name)` keeps a picture of each step. Resolves
// with what the window showed on the way; the program is asked to restart at the end.
export async function update_from_footer(driver, until, { version, shot }) {
  const notice = `Version ${version} is ready — Install`;
  await until(
    () => driver.executeScript(`return Array.from(document.querySelectorAll('footer button'), (b) => b.textContent.trim())`),
    'the footer notice',
    60000,
    (texts) => texts.includes(notice),
  );
  await shot('footer-notice.png');
  await driver.executeScript(`Array.from(document.querySelectorAll('footer button')).find((b) => b.textContent.trim() === arguments[0]).click()`, notice);
  const checked = await wait_window(driver, until, (state) => state.open && state.status === `Version ${version} is ready.`, 'the window after its check', 30000);
  await driver.executeScript(`Array.from(document.querySelectorAll('dialog.updates-window button')).find((b) => b.textContent.trim() === 'Install update').click()`);
  const downloading = await wait_window(driver, until, (state) => state.received > 0 && state.received < state.maximum, 'the download under way', 60000);
  await shot('downloading.png');
  const installed = await wait_window(driver, until, (state) => state.status === 'The update is installed. Restart when you are ready.', 'the install', 180000);
  await shot('installed.png');
  await driver.executeScript(`document.querySelector('dialog.updates-window .primary').click()`).catch(() => {});
  return { checked, downloading, installed };
}
