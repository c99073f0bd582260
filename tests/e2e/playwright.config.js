// Playwright drives Debian's chromium (found on PATH, or CHROMIUM names it); it downloads no
// browser. Results and screenshots go under build/e2e/ (E2E_OUT overrides).
const { defineConfig } = require('@playwright/test');
const fs = require('fs');
const path = require('path');

function chromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    const candidate = path.join(dir, 'chromium');
    if (dir && fs.existsSync(candidate)) return candidate;
  }
  return '/usr/bin/chromium';
}

const out = process.env.E2E_OUT || path.join(__dirname, '..', '..', 'build', 'e2e');

module.exports = defineConfig({
  testDir: __dirname,
  testMatch: '*.test.js',
  timeout: 60000,
  workers: 1,
  retries: 0,
  reporter: 'list',
  outputDir: path.join(out, 'results'),
  // The kept reference images of the layout tests (`npx playwright test --update-snapshots`
  // writes them again after an intended change of the layout).
  snapshotPathTemplate: '{testDir}/reference/{arg}{ext}',
  use: {
    headless: true,
    launchOptions: { executablePath: chromium() },
    viewport: { width: 1280, height: 900 },
  },
});
