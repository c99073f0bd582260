// The console as a tuning tool, in headless chromium against a real sensorctl server on
// 127.0.0.1: the picture follows a dragged slider, values follow other clients, unsaved values
// are marked, discarded and undone, a window the camera would refuse is never sent, a setting is
// reached by keyboard alone, the phone and dark layouts match their reference images, and axe
// finds no serious accessibility violation.
const { test, expect, request: playwrightRequest } = require('@playwright/test');
const AxeBuilder = require('@axe-core/playwright').default;
const fs = require('fs');
const path = require('path');
const { freshRoot, startServer, password } = require('./server');

const shots = process.env.E2E_OUT || path.join(__dirname, '..', '..', 'build', 'e2e');

test.describe.configure({ mode: 'serial' });

let root;
let server;
let page;
const windowPosts = [];

test.beforeAll(async ({ browser }) => {
  root = freshRoot();
  server = await startServer(root);
  // A context of its own: axe looks into the page through it.
  page = await (await browser.newContext()).newPage();
  page.on('request', (r) => {
    if (r.method() === 'POST' && r.url().endsWith('/api/window')) windowPosts.push(r.postDataJSON());
  });
  await page.goto(server.url);
  await page.fill('#login-user', 'admin');
  await page.fill('#login-password', password);
  await page.click('#login-form button[type=submit]');
  await expect(page.locator('#live')).toHaveText('Live');
  // The clock stands still, so the timeline and the picture's light are the same every run.
  await page.request.post(`${server.url}api/sim/clock`, {
    data: { time: '12:00' }, headers: { 'X-CSRF-Token': await csrf() },
  });
});

test.afterAll(async () => {
  if (server) expect(await server.stop()).toBe(0);
  if (root) fs.rmSync(root, { recursive: true, force: true });
});

async function csrf() {
  return (await (await page.request.get(`${server.url}api/session`)).json()).csrf;
}

async function value(key) {
  const answer = await page.request.get(`${server.url}api/parameters?keys=${key}`);
  return (await answer.json()).parameters[0].value;
}

// Sets a control's value as the user would leave it, then lets it fire "change".
async function setControl(selector, v) {
  await page.$eval(selector, (node, to) => {
    node.value = String(to);
    node.dispatchEvent(new Event('input', { bubbles: true }));
    node.dispatchEvent(new Event('change', { bubbles: true }));
  }, v);
}

// The mean luma of a PNG screenshot, decoded by the page itself.
async function meanLuma(png) {
  return page.evaluate(async (base64) => {
    const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    const bitmap = await createImageBitmap(new Blob([bytes], { type: 'image/png' }));
    const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
    const context = canvas.getContext('2d');
    context.drawImage(bitmap, 0, 0);
    const pixels = context.getImageData(0, 0, bitmap.width, bitmap.height).data;
    let sum = 0;
    for (let i = 0; i < pixels.length; i += 4) sum += 0.299 * pixels[i] + 0.587 * pixels[i + 1] + 0.114 * pixels[i + 2];
    return sum / (pixels.length / 4);
  }, png.toString('base64'));
}

async function frames() {
  return Number(await page.locator('#preview').getAttribute('data-frames'));
}

test('the preview follows a dragged slider, with one set in flight at a time', async () => {
  await page.click('#tab-image');
  const before = await meanLuma(await page.locator('#preview').screenshot());
  let inFlight = 0;
  let most = 0;
  let sets = 0;
  const started = (r) => {
    if (r.method() === 'POST' && r.url().endsWith('/api/parameters')) {
      inFlight++;
      sets++;
      most = Math.max(most, inFlight);
    }
  };
  const ended = (r) => {
    if (r.method() === 'POST' && r.url().endsWith('/api/parameters')) inFlight--;
  };
  page.on('request', started);
  page.on('requestfinished', ended);
  page.on('requestfailed', ended);
  const box = await page.locator('#ctl-34').boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  for (let step = 1; step <= 20; step++) {
    await page.mouse.move(box.x + box.width / 2 + (step * box.width) / 40, box.y + box.height / 2);
    await page.waitForTimeout(15);
  }
  // While the button is still down the camera has had values on the way.
  await expect.poll(() => value(34)).toBeGreaterThan(75);
  await page.mouse.up();
  await expect.poll(() => value(34)).toBeGreaterThan(95);
  const shown = await frames();
  await expect.poll(frames).toBeGreaterThan(shown);
  const after = await meanLuma(await page.locator('#preview').screenshot());
  page.off('request', started);
  page.off('requestfinished', ended);
  page.off('requestfailed', ended);
  expect(after).toBeGreaterThan(before + 10);
  expect(sets).toBeGreaterThan(1);
  expect(most).toBe(1);
  // The split shows the saved picture (brightness 50) left of the divider.
  await page.check('#split');
  await page.fill('#split-at', '100');
  await expect.poll(async () => meanLuma(await page.locator('#preview').screenshot())).toBeLessThan(after - 10);
  await page.uncheck('#split');
  await expect(page.locator('#clipped')).toHaveText(/^Clipped shadows \d+\.\d % · clipped highlights \d+\.\d %$/);
});

test("another client's set shows within a second", async () => {
  const other = await playwrightRequest.newContext({ baseURL: server.url });
  const login = await other.post('api/login', { data: { user: 'admin', password } });
  const token = (await login.json()).csrf;
  const answer = await other.post('api/parameters', {
    data: { parameters: [{ key: 2337, value: 23 }] }, headers: { 'X-CSRF-Token': token },
  });
  expect(answer.status()).toBe(200);
  await expect(page.locator('#ctl-2337')).toHaveValue('23', { timeout: 1000 });
  await expect(page.locator('#num-2337')).toHaveValue('23');
  await other.post('api/parameters', {
    data: { parameters: [{ key: 2337, value: 50 }] }, headers: { 'X-CSRF-Token': token },
  });
  await expect(page.locator('#ctl-2337')).toHaveValue('50', { timeout: 1000 });
  await other.dispose();
});

test('unsaved values are marked and counted, and "Discard changes" brings the saved set back', async () => {
  await page.click('#save');
  await expect(page.locator('#message')).toHaveText('Saved');
  await expect(page.locator('#save')).toHaveText('Save');
  await expect(page.locator('.item.unsaved')).toHaveCount(0);
  await setControl('#ctl-2353', 70);
  await expect(page.locator('#message')).toHaveText('Accepted: Contrast (2353) = 70');
  await page.fill('#num-2321', '65');
  await page.press('#num-2321', 'Enter');
  await expect(page.locator('#message')).toHaveText('Accepted: Sharpness (2321) = 65');
  await expect(page.locator('#save')).toHaveText('Save (2)');
  await expect(page.locator('.item.unsaved')).toHaveCount(2);
  await expect(page.locator('.item[data-key="2353"] .mark')).toHaveText('unsaved');
  await page.click('#discard');
  await expect(page.locator('#message')).toHaveText(/^Changes discarded/);
  await expect(page.locator('#ctl-2353')).toHaveValue('50');
  await expect(page.locator('#num-2321')).toHaveValue('50');
  await expect(page.locator('.item.unsaved')).toHaveCount(0);
  await expect(page.locator('#save')).toHaveText('Save');
  expect(await value(2353)).toBe(50);
  expect(await value(2321)).toBe(50);
});

test('undo takes back the last change, the factory default is one click away', async () => {
  await expect(page.locator('#undo')).toBeDisabled();
  await setControl('#ctl-2337', 60);
  await expect(page.locator('#message')).toHaveText(/= 60$/);
  await setControl('#ctl-2337', 80);
  await expect(page.locator('#message')).toHaveText(/= 80$/);
  await page.click('#undo');
  await expect(page.locator('#ctl-2337')).toHaveValue('60');
  await expect.poll(() => value(2337)).toBe(60);
  await page.locator('#ctl-2337').focus();
  await page.keyboard.press('Control+z');
  await expect(page.locator('#ctl-2337')).toHaveValue('50');
  await expect.poll(() => value(2337)).toBe(50);
  await expect(page.locator('#undo')).toBeDisabled();

  await setControl('#ctl-2337', 90);
  await expect(page.locator('#message')).toHaveText(/= 90$/);
  const reset = page.locator('.item[data-key="2337"] .default');
  await expect(reset).toHaveText('↺ 50');
  await reset.click();
  await expect(page.locator('#ctl-2337')).toHaveValue('50');
  await expect(reset).toBeDisabled();
  await page.click('#undo');
  await expect.poll(() => value(2337)).toBe(90);
  await page.click('#discard');
  await expect.poll(() => value(2337)).toBe(50);
});

test('a control that does not apply in the current mode is disabled with the reason', async () => {
  await page.click('#tab-exposure');
  await expect(page.locator('#ctl-50')).toBeDisabled();
  await expect(page.locator('#why-50')).toHaveText('Applies in manual exposure or shutter priority');
  await page.selectOption('#ctl-16', '1');
  await expect(page.locator('#ctl-50')).toBeEnabled();
  await expect(page.locator('#why-50')).toBeHidden();
  await page.selectOption('#ctl-16', '0');
  await expect(page.locator('#ctl-50')).toBeDisabled();
});

test('search finds settings across every tab', async () => {
  await page.fill('#search', 'strength');
  await expect(page.locator('#search-count')).toHaveText(/^\d+ found$/);
  await expect(page.locator('.item[data-key="2369"]')).toBeVisible();
  await expect(page.locator('.item[data-key="163"]')).toBeVisible();
  await expect(page.locator('.item[data-key="34"]')).toBeHidden();
  await page.fill('#search', '');
  await expect(page.locator('#panel-exposure')).toBeVisible();
  await expect(page.locator('#panel-image')).toBeHidden();
});

test('a window the camera would refuse is refused here and never sent', async () => {
  const sent = windowPosts.length;
  for (const [start, end, words] of [
    ['22:00', '20:00', "the window's start is not before its end"],
    ['24:30', '24:45', 'the window starts after 24:00'],
    ['08:00', '24:15', 'the window ends after 24:00'],
    ['8', '9', 'write the start and the end as HH:MM'],
  ]) {
    await page.selectOption('#window-scheme', '3');
    await page.fill('#window-start', start);
    await page.fill('#window-end', end);
    await page.click('#window-form button[type=submit]');
    await expect(page.locator('#message')).toContainText(`Refused: ${words}`);
  }
  // Dragging the end of scheme 3's window to before its start is refused too.
  const bar = page.locator('#timeline [data-scheme="3"]');
  const box = await bar.boundingBox();
  await page.mouse.move(box.x + box.width - 3, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.move(box.x - 40, box.y + box.height / 2, { steps: 5 });
  await page.mouse.up();
  await expect(page.locator('#message')).toContainText("Refused: the window's start is not before its end");
  expect(windowPosts.length).toBe(sent);
  await expect(page.locator('#timeline [aria-label^="Scheme 3 window 08:00 to 20:00"]')).toHaveCount(1);

  // A drag the camera keeps is sent: the whole window two hours later.
  const svg = await page.locator('#timeline').boundingBox();
  const perHour = (svg.width - 84 - 26) / 24;
  const again = await bar.boundingBox();
  await page.mouse.move(again.x + again.width / 2, again.y + again.height / 2);
  await page.mouse.down();
  await page.mouse.move(again.x + again.width / 2 + 2 * perHour, again.y + again.height / 2, { steps: 5 });
  await page.mouse.up();
  await expect(page.locator('#message')).toHaveText('Scheme 3 window 10:00 to 22:00');
  expect(windowPosts.slice(sent)).toEqual([{ scheme: 3, start: '10:00', end: '22:00', save: false }]);

  // A window saved with the scheme in force is no unsaved change.
  await page.selectOption('#window-scheme', '0');
  await page.fill('#window-start', '07:00');
  await page.fill('#window-end', '19:00');
  await page.check('#window-save');
  await page.click('#window-form button[type=submit]');
  await expect(page.locator('#message')).toHaveText('Scheme 0 window 07:00 to 19:00');
  await page.uncheck('#window-save');
  await expect(page.locator('#timeline [aria-label^="Scheme 0 window 07:00 to 19:00"]')).toHaveCount(1);
  await expect(page.locator('#save')).toHaveText('Save');

  // Unsaved, the window of the scheme in force is marked on the timeline and counted on Save.
  await page.fill('#window-end', '20:00');
  await page.click('#window-form button[type=submit]');
  await expect(page.locator('#message')).toHaveText('Scheme 0 window 07:00 to 20:00');
  await expect(page.locator('#timeline [aria-label="Scheme 0 window 07:00 to 20:00 (unsaved); edit"]')).toHaveCount(1);
  await expect(page.locator('#save')).toHaveText('Save (1)');
  await page.click('#save');
  await expect(page.locator('#message')).toHaveText('Saved');
  await expect(page.locator('#timeline [aria-label="Scheme 0 window 07:00 to 20:00; edit"]')).toHaveCount(1);
});

test('the focus stays on a timeline window while the page redraws it', async () => {
  await page.locator('#timeline [data-scheme="1"]').focus();
  await page.request.post(`${server.url}api/sim/clock`, { data: { time: '12:30' }, headers: { 'X-CSRF-Token': await csrf() } });
  await expect(page.locator('#clock-line')).toContainText('Clock 12:30');
  await expect(page.locator('#timeline [data-scheme="1"]')).toBeFocused();
  await page.request.post(`${server.url}api/sim/clock`, { data: { time: '12:00' }, headers: { 'X-CSRF-Token': await csrf() } });
  await expect(page.locator('#clock-line')).toContainText('Clock 12:00');
});

test('a setting is reached and changed by keyboard alone, through the skip link and the tablist', async () => {
  await page.reload();
  await expect(page.locator('#who')).toHaveText('Logged in as admin');
  await expect(page.locator('#console-view')).toBeVisible();
  await page.keyboard.press('Tab');
  await expect(page.locator('.skip')).toBeFocused();
  await page.keyboard.press('Enter');
  await page.keyboard.press('Tab');
  await expect(page.locator('#search')).toBeFocused();
  await page.keyboard.press('Tab');
  await expect(page.locator('#tab-scheme')).toBeFocused();
  await page.keyboard.press('ArrowRight');
  await expect(page.locator('#tab-image')).toHaveAttribute('aria-selected', 'true');
  await page.keyboard.press('Tab');
  await expect(page.locator('#ctl-34')).toBeFocused();
  const from = await value(34);
  await page.keyboard.press('ArrowLeft');
  await expect(page.locator('#message')).toHaveText(`Accepted: Brightness (34) = ${from - 1}`);
});

// What moves by itself (the picture, the log, the clock's line) is masked.
function steady() {
  return ['#preview', '#histogram', '#clipped', '#log', '#message', '#live']
    .map((selector) => page.locator(selector));
}

test('the phone and dark layouts match their references; axe finds nothing serious; not live is told', async () => {
  // The same values every run: the factory brightness, saved.
  await page.request.post(`${server.url}api/parameters`, {
    data: { parameters: [{ key: 34, value: 50 }], save: true }, headers: { 'X-CSRF-Token': await csrf() },
  });
  await page.setViewportSize({ width: 360, height: 740 });
  await page.reload();
  await expect(page.locator('#console-view')).toBeVisible();
  await page.click('#tab-image');
  await expect(page.locator('#ctl-34')).toHaveValue('50');
  await page.mouse.move(0, 0);
  await page.evaluate(() => window.scrollTo(0, 0));
  expect(await page.evaluate(() => document.documentElement.scrollWidth)).toBeLessThanOrEqual(360);
  await expect(page).toHaveScreenshot('console-360.png', { mask: steady(), maxDiffPixelRatio: 0.01 });
  fs.mkdirSync(shots, { recursive: true });
  await page.screenshot({ path: path.join(shots, 'console-phone.png') });

  await page.emulateMedia({ colorScheme: 'dark' });
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.evaluate(() => window.scrollTo(0, 0));
  await expect(page.locator('#preview')).toHaveAttribute('data-frames', /\d+/);
  await expect(page).toHaveScreenshot('console-dark.png', { mask: steady(), maxDiffPixelRatio: 0.01 });
  await page.screenshot({ path: path.join(shots, 'console-dark.png') });
  for (const scheme of ['dark', 'light']) {
    await page.emulateMedia({ colorScheme: scheme });
    const found = await new AxeBuilder({ page }).analyze();
    const serious = found.violations.filter((v) => ['serious', 'critical'].includes(v.impact));
    expect(serious.map((v) => `${v.id}: ${v.nodes.map((n) => n.target).join(' ')}`)).toEqual([]);
  }
  await page.evaluate(() => window.scrollTo(0, 0));
  await page.screenshot({ path: path.join(shots, 'console-wide.png') });

  // A server that has gone away: the page says its values are not live any more.
  expect(await server.stop()).toBe(0);
  server = null;
  await expect(page.locator('#live')).toHaveText('Not live: values may be out of date');
});
