// The web console in headless chromium against a real sensorctl server on 127.0.0.1: login,
// controls reaching the ISP, refusals, scheme switches, the timeline, saving across a restart,
// export and the confirmed import of the settings, the narrow layout; the page asks no other
// host for anything.
const { test, expect } = require('@playwright/test');
const fs = require('fs');
const path = require('path');
const { freshRoot, startServer, password } = require('./server');

const shots = process.env.E2E_OUT || path.join(__dirname, '..', '..', 'build', 'e2e');

test.describe.configure({ mode: 'serial' });

let root;
let server;
let page;
const foreign = [];
// Every server this file started: a page left on the first one may still ask it while the
// second starts.
const served = [];

async function serve() {
  server = await startServer(root);
  served.push(server.url);
}

test.beforeAll(async ({ browser }) => {
  root = freshRoot();
  await serve();
  page = await browser.newPage();
  // Every request must go to a server of this test.
  page.on('request', (request) => {
    if (!served.some((url) => request.url().startsWith(url))) foreign.push(request.url());
  });
});

test.afterAll(async () => {
  if (server) expect(await server.stop()).toBe(0);
  if (root) fs.rmSync(root, { recursive: true, force: true });
});

async function login(secret) {
  await page.fill('#login-user', 'admin');
  await page.fill('#login-password', secret);
  await page.click('#login-form button[type=submit]');
}

// Sets a control's value as the user would leave it, then lets it fire "change".
async function setControl(selector, value) {
  await page.$eval(selector, (node, v) => {
    node.value = String(v);
    node.dispatchEvent(new Event('input', { bubbles: true }));
    node.dispatchEvent(new Event('change', { bubbles: true }));
  }, value);
}

async function openTab(key) {
  await page.click(`#tab-${key}`);
}

async function api(pathAndQuery) {
  const answer = await page.request.get(server.url + pathAndQuery.replace(/^\//, ''));
  expect(answer.status()).toBe(200);
  return answer.json();
}

async function ispSets() {
  return page.$$eval('#log li.isp', (items) => items.map((i) => i.textContent).filter((t) => t.startsWith('ISP SET')));
}

test('a wrong password is refused', async () => {
  await page.goto(server.url);
  await expect(page.locator('#login-view')).toBeVisible();
  await login('not the password');
  await expect(page.locator('#login-error')).toHaveText('wrong user name or password');
  await expect(page.locator('#console-view')).toBeHidden();
});

test('after login a slider move reaches the ISP, seen in the log and through the API', async () => {
  await login(password);
  await expect(page.locator('#console-view')).toBeVisible();
  await openTab('image');
  await expect(page.locator('#ctl-34')).toHaveValue('50');
  await page.locator('#ctl-34').focus();
  await page.keyboard.press('ArrowRight');
  await expect(page.locator('#message')).toHaveText(/Accepted: .*34.* = 51/);
  await expect(page.locator('#log')).toContainText('ISP SET 34 KEY_BRIGHTNESS 51');
  expect((await api('/api/parameters?keys=34')).parameters).toEqual([{ key: 34, value: 51 }]);
  fs.mkdirSync(shots, { recursive: true });
  await page.screenshot({ path: path.join(shots, 'console-desktop.png'), fullPage: true });
});

test('a refused value returns the control to the value in force', async () => {
  // A page whose slider allows more than the camera does now.
  await page.$eval('#ctl-2337', (node) => { node.max = '1000'; });
  await setControl('#ctl-2337', 1000);
  await expect(page.locator('#message')).toHaveText(/Refused: value 1000 of key 2337 .* allows now: 0\.\.100$/);
  await expect(page.locator('#ctl-2337')).toHaveValue('50');
  expect((await api('/api/parameters?keys=2337')).parameters[0].value).toBe(50);
});

test('a scheme switch sends only the keys whose values differ', async () => {
  await page.selectOption('#scheme-select', '1');
  await expect(page.locator('#clock-line')).toContainText('scheme 1 in force');
  await openTab('image');
  await setControl('#ctl-34', 70);
  await expect(page.locator('#message')).toHaveText(/Accepted: .* = 70/);
  await page.selectOption('#scheme-select', '0');
  await expect(page.locator('#log')).toContainText('ISP SET 34 KEY_BRIGHTNESS 51');
  // The switch to scheme 0 may still be reporting: only the next switch's calls are counted.
  await page.waitForTimeout(500);
  await page.click('#log-clear');
  await page.selectOption('#scheme-select', '1');
  await expect(page.locator('#log')).toContainText('ISP SET 34 KEY_BRIGHTNESS 70');
  await page.waitForTimeout(500);
  expect(await ispSets()).toEqual(['ISP SET 34 KEY_BRIGHTNESS 70']);
  await expect(page.locator('#scheme-select option:checked')).toHaveText('Scheme 1 (in force)');
});

test('editing scheme 2 to 08:00-18:00 and the clock at 08:00 switch the page to scheme 2', async () => {
  await page.selectOption('#scheme-select', '0');
  await expect(page.locator('#clock-line')).toContainText('scheme 0 in force');
  await page.fill('#clock-time', '07:59');
  await page.click('#clock-form button[type=submit]');

  // A window that ends before it starts is refused in words.
  await page.selectOption('#window-scheme', '2');
  await page.fill('#window-start', '18:00');
  await page.fill('#window-end', '08:00');
  await page.click('#window-form button[type=submit]');
  await expect(page.locator('#message')).toHaveText(/Refused: the window's start is not before its end/);

  for (const [scheme, start, end] of [['0', '00:00', '08:00'], ['1', '18:00', '24:00'], ['2', '08:00', '18:00']]) {
    await page.selectOption('#window-scheme', scheme);
    await page.fill('#window-start', start);
    await page.fill('#window-end', end);
    await page.click('#window-form button[type=submit]');
    await expect(page.locator('#message')).toHaveText(`Scheme ${scheme} window ${start} to ${end}`);
  }
  await expect(page.locator('#timeline [aria-label^="Scheme 2 window 08:00 to 18:00"]')).toHaveCount(1);
  await openTab('scheme');
  await page.selectOption('#ctl-8000', '1');
  await expect(page.locator('#message')).toHaveText(/Accepted: Scheme mode/);
  await page.fill('#clock-time', '08:00');
  await page.click('#clock-form button[type=submit]');
  await expect(page.locator('#scheme-select')).toHaveValue('2', { timeout: 10000 });
  await expect(page.locator('#clock-line')).toContainText('Clock 08:00');
  expect((await api('/api/status')).scheme).toBe(2);
});

test('a saved value is back after the server restarts on the same device', async () => {
  await page.uncheck('#automatic');
  await expect(page.locator('#message')).toHaveText('Automatic switching off');
  await page.selectOption('#scheme-select', '0');
  await expect(page.locator('#clock-line')).toContainText('scheme 0 in force');
  await openTab('scheme');
  await page.selectOption('#ctl-8000', '0');
  await openTab('image');
  await setControl('#ctl-34', 42);
  await expect(page.locator('#message')).toHaveText(/Accepted: .* = 42/);
  await page.click('#save');
  await expect(page.locator('#message')).toHaveText('Saved');

  expect(await server.stop()).toBe(0);
  await serve();
  await page.goto(server.url);
  await login(password);
  await openTab('image');
  await expect(page.locator('#ctl-34')).toHaveValue('42');
});

test('export saves the stored settings; an import shows the difference and writes only when confirmed', async () => {
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#export')]);
  expect(download.suggestedFilename()).toBe('settings.json');
  const exported = fs.readFileSync(await download.path(), 'utf8');
  const stored = '{"key":34,"name":"KEY_BRIGHTNESS","value":42}';
  expect(exported).toContain(stored);
  const tuned = exported.replace(stored, '{"key":34,"name":"KEY_BRIGHTNESS","value":77}');
  const choose = (text) => page.setInputFiles('#import-file',
    { name: 'tuning.json', mimeType: 'application/json', buffer: Buffer.from(text) });

  // A document that fails a check is refused before anything is asked.
  await choose(tuned.replace('"formatVersion": 1', '"formatVersion": 2'));
  await expect(page.locator('#message')).toHaveText(/Refused: import refused, nothing changed: format version 2/);
  await expect(page.locator('#import-dialog')).toBeHidden();

  // Cancelled: the difference was shown, nothing changed.
  await choose(tuned);
  await expect(page.locator('#import-dialog')).toBeVisible();
  await expect(page.locator('#import-list li')).toHaveText(['Scheme 0 · 34 KEY_BRIGHTNESS: 42 → 77']);
  await expect(page.locator('#import-summary')).toHaveText(/changes 1 value/);
  await page.click('#import-dialog button[value=cancel]');
  await expect(page.locator('#message')).toHaveText('Import cancelled: nothing changed');
  expect((await api('/api/parameters?keys=34')).parameters[0].value).toBe(42);

  // Confirmed: written, and the scheme in force shows the new value.
  await choose(tuned);
  await expect(page.locator('#import-list li')).toHaveText(['Scheme 0 · 34 KEY_BRIGHTNESS: 42 → 77']);
  await page.click('#import-confirm');
  await expect(page.locator('#message')).toHaveText(/^Imported 4 schemes/);
  await openTab('image');
  await expect(page.locator('#ctl-34')).toHaveValue('77');
  expect((await api('/api/parameters?keys=34')).parameters[0].value).toBe(77);
  const again = await page.request.get(`${server.url}api/settings`);
  expect(await again.text()).toBe(tuned);
});

test('the console is usable at 360 px and by keyboard', async () => {
  await page.setViewportSize({ width: 360, height: 780 });
  await page.reload();
  await expect(page.locator('#console-view')).toBeVisible();
  const width = await page.evaluate(() => document.documentElement.scrollWidth);
  expect(width).toBeLessThanOrEqual(360);
  // Every control has a label; the tabs move with the arrow keys.
  const unlabelled = await page.$$eval('#panels input, #panels select', (nodes) =>
    nodes.filter((n) => !document.querySelector(`label[for="${n.id}"]`)).map((n) => n.id));
  expect(unlabelled).toEqual([]);
  await page.locator('#tab-image').focus();
  await page.keyboard.press('ArrowRight');
  await expect(page.locator('#tab-exposure')).toBeFocused();
  await expect(page.locator('#tab-exposure')).toHaveAttribute('aria-selected', 'true');
  await page.screenshot({ path: path.join(shots, 'console-360.png'), fullPage: true });
  expect(foreign).toEqual([]);
});
