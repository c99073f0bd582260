// Starts `sensorctl --root ROOT serve --listen 127.0.0.1:0 --rtsp-listen 127.0.0.1:0` and reads the
// address from its first line of standard output.
const { spawn } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const readline = require('readline');

const repository = path.join(__dirname, '..', '..');
const tool = process.env.SENSORCTL || path.join(repository, 'build', 'tools', 'sensorctl', 'sensorctl');
const password = 'tuning engineer';

// A fresh copy of the sample device, removed by the caller.
function freshRoot() {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'sensorctl-e2e-'));
  fs.cpSync(path.join(repository, 'examples', 'device'), root, { recursive: true });
  return root;
}

async function startServer(root) {
  const child = spawn(tool, ['--root', root, '--sleep-scale', '0.01', 'serve', '--listen', '127.0.0.1:0', '--rtsp-listen', '127.0.0.1:0'], {
    env: { ...process.env, SENSORCTL_PASSWORD: password },
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  const lines = readline.createInterface({ input: child.stdout });
  const first = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('no address line within 30 s')), 30000);
    lines.once('line', (line) => { clearTimeout(timer); resolve(line); });
    child.once('exit', (code) => { clearTimeout(timer); reject(new Error(`sensorctl exited with ${code}`)); });
  });
  const match = /^serving on (http:\/\/127\.0\.0\.1:\d+\/)$/.exec(first);
  if (!match) throw new Error(`unexpected first line: ${first}`);
  return {
    url: match[1],
    async stop() {
      const exited = new Promise((resolve) => child.once('exit', (code) => resolve(code)));
      child.kill('SIGTERM');
      return exited;
    },
  };
}

module.exports = { freshRoot, startServer, password };
