// The loopback stand-in for the four book sources (tests/app/book_downloads/
// book_source_stand_in): started for a test file, it stops when its standard input closes.
import { spawn } from 'node:child_process';
import path from 'node:path';

import { binary } from './driver.mjs';

// Starts the stand-in serving from `folder` with the given options (for example
// ['--trickle-ms', '100']) and resolves once it serves.
export function startStandIn(folder, options = []) {
  const program = path.join(path.dirname(binary), '..', 'tests', 'app', 'book_downloads', 'book_source_stand_in');
  const child = spawn(program, [folder, ...options], { stdio: ['pipe', 'pipe', 'inherit'] });
  return new Promise((resolve, reject) => {
    let output = '';
    const timer = setTimeout(() => reject(new Error('the stand-in did not start')), 20000);
    child.once('exit', (code) => reject(new Error(`the stand-in ended with ${code}`)));
    child.stdout.on('data', (data) => {
      output += data;
      if (output.includes('\n')) {
        clearTimeout(timer);
        resolve(child);
      }
    });
  });
}
