// The console page: login, the scheme bar, the timeline, the settings of the scheme in force
// and the live log, all from the API of the server that served the page.
import { Api } from './api.js';
import { renderStyle } from './controls.js';
import { drawTimeline } from './timeline.js';
import { Log } from './log.js';

const api = new Api();
const $ = (id) => document.getElementById(id);
let status = null;
let keyNames = new Map();

function say(text, kind) {
  const message = $('message');
  message.textContent = text;
  message.className = `message ${kind || ''}`;
}

function refused(answer) {
  say(`Refused: ${answer.body.error || `status ${answer.status}`}`, 'refused');
  if (answer.status === 401) showLogin();
}

async function valueInForce(key) {
  const answer = await api.get(`/api/parameters?keys=${key}`);
  return answer.ok ? answer.body.parameters[0].value : undefined;
}

// Sets one item; answers the value in force afterwards (the new one, or the old one back).
async function apply(item, value) {
  const label = `${item.name || item.key_name} (${item.id})`;
  const answer = await api.post('/api/parameters', { parameters: [{ key: item.id, value }] });
  if (answer.ok) {
    say(`Accepted: ${label} = ${value}`, 'ok');
    if (item.id >= 8000 && item.id <= 8004) refreshStatus();
    return value;
  }
  refused(answer);
  const inForce = await valueInForce(item.id);
  return inForce === undefined ? value : inForce;
}

function fillSchemes(select, count, withFactory) {
  const chosen = select.value;
  select.replaceChildren();
  for (let i = 0; i <= count; i++) {
    if (i === count && !withFactory) break;
    const option = document.createElement('option');
    option.value = String(i);
    const name = i === count ? 'Factory set' : `Scheme ${i}`;
    option.textContent = withFactory && status && i === status.scheme ? `${name} (in force)` : name;
    select.append(option);
  }
  if (chosen !== '') select.value = chosen;
}

function showStatus() {
  fillSchemes($('scheme-select'), status.schemes, true);
  $('scheme-select').value = String(status.scheme);
  if ($('window-scheme').options.length !== status.schemes) fillSchemes($('window-scheme'), status.schemes, false);
  $('automatic').checked = status.automatic;
  $('daynight').textContent = status.day_night ? 'Make it day' : 'Make it night';
  const mode = { none: 'no automatic scheme mode', time: 'time schedule', daynight: 'day/night' }[status.scheme_mode];
  $('clock-line').textContent =
    `Clock ${status.clock} · ${status.day_night ? 'night' : 'day'} · scheme ${status.scheme} in force · ${mode}` +
    `${status.automatic ? '' : ' (automatic switching off)'}`;
  drawTimeline($('timeline'), status, (w) => {
    $('window-scheme').value = String(w.scheme);
    $('window-start').value = w.start;
    $('window-end').value = w.end;
    $('window-start').focus();
  });
}

async function refreshStatus() {
  const answer = await api.get('/api/status');
  if (!answer.ok) return refused(answer);
  const schemeChanged = status && status.scheme !== answer.body.scheme;
  status = answer.body;
  showStatus();
  if (schemeChanged) refreshStyle();
}

async function refreshStyle() {
  const answer = await api.get('/api/style');
  if (!answer.ok) return refused(answer);
  renderStyle(answer.body, $('tabs'), $('panels'), apply);
  keyNames = new Map();
  const restoreKey = $('restore-key');
  const chosen = restoreKey.value;
  restoreKey.replaceChildren();
  for (const tab of answer.body.tabs) {
    for (const item of tab.items) {
      if (item.type === 'hidden' || item.type === 'button' || keyNames.has(item.id)) continue;
      keyNames.set(item.id, item.name);
      const option = document.createElement('option');
      option.value = String(item.id);
      option.textContent = `${item.id} ${item.name}`;
      restoreKey.append(option);
    }
  }
  if (chosen) restoreKey.value = chosen;
}

async function act(path, body, done) {
  const answer = await api.post(path, body);
  if (!answer.ok) {
    refused(answer);
  } else {
    say(done(answer.body), 'ok');
  }
  await refreshStatus();
  await refreshStyle();
  return answer.ok;
}

const log = new Log($('log'), $('log-status'), $('log-pause'), $('log-filter'), $('log-clear'), (type, data) => {
  if (type === 'scheme' || type === 'daynight') refreshStatus();
});

let ticker = null;

async function showConsole() {
  $('login-view').hidden = true;
  $('console-view').hidden = false;
  $('logout').hidden = false;
  await refreshStatus();
  await refreshStyle();
  log.start();
  clearInterval(ticker);
  ticker = setInterval(refreshStatus, 1000);
}

function showLogin() {
  clearInterval(ticker);
  log.stop();
  $('console-view').hidden = true;
  $('logout').hidden = true;
  $('login-view').hidden = false;
  $('login-password').focus();
}

$('login-form').addEventListener('submit', async (event) => {
  event.preventDefault();
  const answer = await api.login($('login-user').value, $('login-password').value);
  $('login-password').value = '';
  if (!answer.ok) {
    $('login-error').textContent = answer.body.error || `status ${answer.status}`;
    return;
  }
  $('login-error').textContent = '';
  $('who').textContent = `Logged in as ${answer.body.user}`;
  await showConsole();
});

$('logout').addEventListener('click', async () => {
  await api.post('/api/logout');
  $('who').textContent = '';
  showLogin();
});

$('scheme-select').addEventListener('change', () => {
  const scheme = Number($('scheme-select').value);
  act('/api/scheme', { scheme }, () => `Scheme ${scheme} in force`);
});
$('automatic').addEventListener('change', () => {
  const automatic = $('automatic').checked;
  act('/api/mode', { automatic }, () => `Automatic switching ${automatic ? 'on' : 'off'}`);
});
$('save').addEventListener('click', () =>
  act('/api/flush', {}, () => 'Saved'));
$('reload').addEventListener('click', () => act('/api/reload', {}, () => 'The last saved set is applied'));
$('restore').addEventListener('click', () => {
  const key = Number($('restore-key').value);
  act('/api/restore', { key }, () => `Key ${key} sent to the ISP again`);
});
$('reset').addEventListener('click', () => $('reset-dialog').showModal());
$('reset-dialog').addEventListener('close', () => {
  if ($('reset-dialog').returnValue === 'reset') {
    act('/api/reset', { confirm: true }, () => 'Factory reset done');
  }
});
// Export: the stored settings of every scheme, saved as a file.
$('export').addEventListener('click', async () => {
  const answer = await api.download('/api/settings');
  if (!answer.ok) return refused(answer);
  const link = document.createElement('a');
  link.href = URL.createObjectURL(new Blob([answer.text], { type: 'application/json' }));
  link.download = 'settings.json';
  link.click();
  setTimeout(() => URL.revokeObjectURL(link.href), 1000);
  say('Exported the stored settings of every scheme', 'ok');
});

// Import: the camera checks the whole document and answers the difference; only a confirmed
// import writes it.
let pendingImport = null;
$('import').addEventListener('click', () => $('import-file').click());
$('import-file').addEventListener('change', async () => {
  const file = $('import-file').files[0];
  $('import-file').value = '';
  if (!file) return;
  const text = await file.text();
  const answer = await api.put('/api/settings?diff=1', text);
  if (!answer.ok) {
    const problems = answer.body.problems || [];
    say(`Refused: ${problems.length > 1 ? problems.join('; ') : answer.body.error || `status ${answer.status}`}`,
      'refused');
    if (answer.status === 401) showLogin();
    return;
  }
  pendingImport = text;
  const list = $('import-list');
  list.replaceChildren();
  let count = 0;
  for (const scheme of answer.body.schemes) {
    for (const d of scheme.differences) {
      const item = document.createElement('li');
      item.textContent = `Scheme ${scheme.scheme} · ${d.key} ${d.name}: ${d.camera} → ${d.document}`;
      list.append(item);
      count++;
    }
  }
  for (const skipped of answer.body.skipped) {
    const item = document.createElement('li');
    item.textContent = skipped;
    list.append(item);
  }
  $('import-summary').textContent = count === 0
    ? `${file.name} holds the camera's stored settings already.`
    : `${file.name} changes ${count} value${count === 1 ? '' : 's'}; every scheme is written in one step.`;
  $('import-dialog').showModal();
});
$('import-dialog').addEventListener('close', async () => {
  const text = pendingImport;
  pendingImport = null;
  if ($('import-dialog').returnValue !== 'import' || text === null) {
    say('Import cancelled: nothing changed', '');
    return;
  }
  const answer = await api.put('/api/settings', text);
  if (!answer.ok) {
    refused(answer);
  } else {
    say(`Imported ${answer.body.schemes.length} schemes; the scheme in force is applied again`, 'ok');
  }
  await refreshStatus();
  await refreshStyle();
});

$('window-form').addEventListener('submit', (event) => {
  event.preventDefault();
  const scheme = Number($('window-scheme').value);
  const start = $('window-start').value.trim();
  const end = $('window-end').value.trim();
  act('/api/window', { scheme, start, end, save: $('window-save').checked },
    () => `Scheme ${scheme} window ${start} to ${end}`);
});
$('clock-form').addEventListener('submit', (event) => {
  event.preventDefault();
  const time = $('clock-time').value.trim();
  act('/api/sim/clock', { time }, () => `Clock set to ${time}`);
});
$('clock-system').addEventListener('click', () => act('/api/sim/clock', { system: true }, () => 'System clock'));
$('daynight').addEventListener('click', () => {
  const state = status && status.day_night ? 0 : 1;
  act('/api/sim/daynight', { state }, () => (state ? 'Night' : 'Day'));
});

if (await api.resume()) {
  await showConsole();
} else {
  showLogin();
}
