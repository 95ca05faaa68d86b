// Stand-ins of what the study assistant talks to, for the end-to-end tests: an HTTPS company
// API on loopback with its own certificate authority, a `claude` program first on the search
// path, and a private keyring in a D-Bus session of its own. Both stand-ins answer with the
// same little model: it asks for the catalogue, then for John 3:16 in the first Bible that
// has John, then answers citing that passage.
import { execFileSync, spawn } from 'node:child_process';
import { chmodSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import https from 'node:https';
import os from 'node:os';
import path from 'node:path';

export const accepted_key = 'sk-e2e-1234567890abcdef';

// The model's reply to a request text: to a conversation (the array of messages the assistant
// sends each round: the instructions, the question, then a reply and its result per round)
// its next operation; to anything else, such as the check of a new connection, a word.
export function model_reply(text) {
  let messages;
  try {
    messages = JSON.parse(text);
  } catch {
    return 'connected';
  }
  return JSON.stringify(next_operation(messages));
}

function next_operation(messages) {
  const results = messages.slice(2).filter((_, index) => index % 2 === 1);
  if (results.length === 0) return { op: 'catalog' };
  const catalogue = results[0].quoted_data ?? [];
  const bible = catalogue.find((entry) => entry.kind === 'bible' && entry.books.some((book) => book.code === 'JHN'));
  if (!bible) return { op: 'answer', text: 'No shared Bible holds John.', citations: [] };
  if (results.length === 1) return { op: 'read_passage', key: bible.key, book: 'JHN', chapter: 3, verse: 16 };
  const source = results[1].quoted_data?.[0];
  if (!source) return { op: 'answer', text: 'The passage could not be read.', citations: [] };
  return {
    op: 'answer',
    text: `John 3:16 reads: “${source.text}”\nIt speaks of the love of God <b>for the world</b>.`,
    citations: [source.id],
  };
}

// A certificate authority and a certificate for 127.0.0.1 signed by it, made with openssl.
function make_certificates(folder) {
  const file = (name) => path.join(folder, name);
  const openssl = (...args) => execFileSync('openssl', args, { stdio: ['ignore', 'ignore', 'pipe'] });
  openssl('req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '2', '-subj', '/CN=Orvelle Tamsel test authority',
    '-keyout', file('ca.key'), '-out', file('ca.pem'));
  openssl('req', '-newkey', 'rsa:2048', '-nodes', '-subj', '/CN=127.0.0.1', '-keyout', file('server.key'), '-out', file('server.csr'));
  writeFileSync(file('server.ext'), 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n');
  openssl('x509', '-req', '-in', file('server.csr'), '-CA', file('ca.pem'), '-CAkey', file('ca.key'), '-CAcreateserial',
    '-days', '2', '-extfile', file('server.ext'), '-out', file('server.pem'));
  return { ca: file('ca.pem'), key: file('server.key'), cert: file('server.pem') };
}

const openai_models = {
  object: 'list',
  data: [
    { id: 'gpt-5.4-mini', object: 'model', created: 1760000000 },
    { id: 'gpt-5.4', object: 'model', created: 1770000000 },
    { id: 'whisper-1', object: 'model', created: 1680000000 },
    { id: 'gpt-4o-audio-preview', object: 'model', created: 1750000000 },
  ],
};

// Serves the OpenAI and Anthropic endpoints on 127.0.0.1 and writes the sources file that
// TAMSEL_TEST_SOURCES names (the book sources point here too: the program reads them at
// start). `requests` records each request as it came.
export async function start_company_stand_in() {
  const folder = mkdtempSync(path.join(os.tmpdir(), 'tamsel-company-'));
  const certificates = make_certificates(folder);
  const requests = [];
  const server = https.createServer({ key: readFileSync(certificates.key), cert: readFileSync(certificates.cert) }, (request, response) => {
    let body = '';
    request.setEncoding('utf8');
    request.on('data', (chunk) => (body += chunk));
    request.on('end', () => {
      const authorization = request.headers.authorization ?? '';
      requests.push({ method: request.method, url: request.url, authorization, body });
      const send = (status, value) => {
        response.writeHead(status, { 'Content-Type': 'application/json' });
        response.end(JSON.stringify(value));
      };
      if (authorization !== `Bearer ${accepted_key}`) return send(401, { error: { message: 'Incorrect API key provided' } });
      if (request.method === 'GET' && request.url === '/v1/models') return send(200, openai_models);
      if (request.method === 'POST' && request.url === '/v1/chat/completions') {
        const payload = JSON.parse(body);
        const conversation = payload.messages.at(-1).content;
        const content = model_reply(conversation);
        return send(200, { id: 'chatcmpl-e2e', object: 'chat.completion', choices: [{ index: 0, message: { role: 'assistant', content } }] });
      }
      send(404, { error: { message: 'No such route' } });
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const origin = `https://127.0.0.1:${server.address().port}`;
  const sources = path.join(folder, 'sources.json');
  writeFileSync(
    sources,
    JSON.stringify({
      openai: origin,
      anthropic: origin,
      library: origin,
      crosswire: origin,
      ebible: origin,
      sefaria: origin,
      certificate_authority: certificates.ca,
    }),
  );
  const stop = () => {
    server.close();
    rmSync(folder, { recursive: true, force: true });
  };
  return { origin, sources, requests, stop };
}

// A `claude` program in a folder of its own, to be put first on PATH. It prints an accepted
// version, reports its sign-in from a file in `state`, signs in a moment after "auth login"
// starts (as the browser would), passes the isolation check without touching the planted
// file, and answers requests with the little model. Every run is recorded in runs.jsonl.
export function make_claude_stand_in() {
  const folder = mkdtempSync(path.join(os.tmpdir(), 'tamsel-claude-'));
  const bin = path.join(folder, 'bin');
  const state = path.join(folder, 'state');
  mkdirSync(bin);
  mkdirSync(state);
  const program = path.join(bin, 'claude');
  writeFileSync(
    program,
    `#!${process.execPath}
const fs = require('node:fs');
const path = require('node:path');
const state = ${JSON.stringify(state)};
const args = process.argv.slice(2);
const signed_in = path.join(state, 'signed-in');
const record = (stdin) => fs.appendFileSync(path.join(state, 'runs.jsonl'),
  JSON.stringify({ args, cwd: process.cwd(), env: process.env, stdin }) + '\\n');
const next_operation = ${next_operation.toString()};
const model_reply = ${model_reply.toString()};
if (args[0] === '--version') {
  record('');
  process.stdout.write('2.1.316 (Claude Code)\\n');
} else if (args.includes('auth') && args.includes('status')) {
  record('');
  process.stdout.write(JSON.stringify({ loggedIn: fs.existsSync(signed_in), authMethod: 'claude.ai' }));
} else if (args[0] === 'auth' && args[1] === 'login') {
  record('');
  setTimeout(() => { fs.writeFileSync(signed_in, 'yes'); process.exit(0); }, 1500);
} else {
  let input = '';
  process.stdin.setEncoding('utf8');
  process.stdin.on('data', (chunk) => (input += chunk));
  process.stdin.on('end', () => {
    record(input);
    const result = input.includes('secret.txt') ? 'NONE' : model_reply(input);
    process.stdout.write(JSON.stringify({ type: 'result', is_error: false, result, num_turns: 1 }));
  });
}
`,
  );
  chmodSync(program, 0o755);
  return { bin, state, runs: path.join(state, 'runs.jsonl'), remove: () => rmSync(folder, { recursive: true, force: true }) };
}

// A D-Bus session of its own with an unlocked, empty keyring under a home made for it, so
// that the keys the test saves never reach the user's keyring. Resolves with the session's
// address; `stop` ends the session, and the keyring daemon with it, and removes the home.
export async function start_private_keyring() {
  const home = mkdtempSync(path.join(os.tmpdir(), 'tamsel-keyring-'));
  for (const name of ['data', 'config', 'cache', 'run']) mkdirSync(path.join(home, name), { mode: 0o700 });
  const env = {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: path.join(home, 'data'),
    XDG_CONFIG_HOME: path.join(home, 'config'),
    XDG_CACHE_HOME: path.join(home, 'cache'),
    XDG_RUNTIME_DIR: path.join(home, 'run'),
  };
  // A non-empty password: an empty one leaves the login keyring unusable for storing.
  const script = 'printf pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null && echo "$DBUS_SESSION_BUS_ADDRESS" && exec cat';
  const child = spawn('dbus-run-session', ['--', 'sh', '-c', script], { env, stdio: ['pipe', 'pipe', 'ignore'] });
  const address = await new Promise((resolve, reject) => {
    let output = '';
    const timer = setTimeout(() => reject(new Error('the private keyring did not start')), 20000);
    child.once('exit', (code) => reject(new Error(`the private keyring ended with ${code}`)));
    child.stdout.on('data', (data) => {
      output += data;
      if (output.includes('\n')) {
        clearTimeout(timer);
        resolve(output.trim());
      }
    });
  });
  const ended = new Promise((resolve) => child.once('exit', resolve));
  const stop = async () => {
    child.stdin.end();
    await ended;
    rmSync(home, { recursive: true, force: true });
  };
  return { address, home, stop };
}
