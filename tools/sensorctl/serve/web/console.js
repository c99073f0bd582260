// The console page: login, the scheme bar, the picture beside the settings of the scheme in
// force, the timeline and the live log, all from the API of the server that served the page. The
// values follow the event stream, so what another client, the scheduler or ONVIF changes shows
// here too.
import { Api } from './api.js';
import { filterItems, renderStyle } from './controls.js';
import { keyInfo } from './keys.js';
import { Log } from './log.js';
import { Preview } from './preview.js';
import { dragging, drawTimeline, windowProblem } from './timeline.js';
import { Tuning } from './tuning.js';

const api = new Api();
const $ = (id) => document.getElementById(id);
const FOLLOW_DELAY = 60;
const WINDOW_KEYS = [8001, 8002, 8003, 8004];
let status = null;
let drawn = '';
let rows = [];
let shownUnsavedWindow = false;

function say(text, kind) {
  const message = $('message');
  message.textContent = text;
  message.className = `message ${kind || ''}`;
}

function refused(answer) {
  say(`Refused: ${answer.body.error || `status ${answer.status}`}`, 'refused');
  if (answer.status === 401) showLogin();
}

function labelOf(key) {
  const item = tuning.items.get(key);
  return item ? keyInfo(item).label : `Key ${key}`;
}

function reported(answer, key, value) {
  if (!answer.ok) return refused(answer);
  say(`Accepted: ${labelOf(key)} (${key}) = ${value}`, 'ok');
  if (key >= 8000 && key <= 8004) refreshStatus();
  preview.refresh();
}

function windowUnsaved() {
  return tuning.unsaved().some((key) => WINDOW_KEYS.includes(key));
}

function showChanges() {
  for (const row of rows) row.update();
  const count = tuning.unsaved().length;
  $('save').textContent = count ? `Save (${count})` : 'Save';
  $('save').setAttribute('aria-label', count ? `Save ${count} unsaved change${count === 1 ? '' : 's'}` : 'Save');
  $('discard').disabled = count === 0;
  const last = tuning.history[tuning.history.length - 1];
  $('undo').disabled = !last;
  $('undo').title = last ? `Undo ${labelOf(last.key)}: ${last.after} back to ${last.before}` : 'Nothing to undo';
  // The window of the scheme in force is marked on the timeline when it is unsaved.
  const unsavedWindow = windowUnsaved();
  if (status && unsavedWindow !== shownUnsavedWindow && !dragging()) {
    shownUnsavedWindow = unsavedWindow;
    redrawTimeline();
  }
}

const tuning = new Tuning(api, reported, showChanges);
const preview = new Preview($('preview'), $('histogram'), $('clipped'), $('split'), $('split-at'),
  () => tuning.savedPicture());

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

function redrawTimeline() {
  drawTimeline($('timeline'), status, {
    choose: (w) => {
      $('window-scheme').value = String(w.scheme);
      $('window-start').value = w.start;
      $('window-end').value = w.end;
      $('window-start').focus();
    },
    edit: (scheme, start, end) => editWindow(scheme, start, end, $('window-save').checked),
    unsaved: windowUnsaved,
  });
}

function showStatus() {
  const seen = JSON.stringify(status);
  if (seen === drawn) return;
  drawn = seen;
  fillSchemes($('scheme-select'), status.schemes, true);
  $('scheme-select').value = String(status.scheme);
  if ($('window-scheme').options.length !== status.schemes) fillSchemes($('window-scheme'), status.schemes, false);
  const nothingToSwitch = status.scheme_mode === 'none';
  $('automatic').checked = status.automatic;
  $('automatic').disabled = nothingToSwitch;
  $('automatic-note').textContent = nothingToSwitch ? '(scheme mode Normal: nothing to switch)' : '';
  $('daynight').textContent = status.day_night ? 'Make it day' : 'Make it night';
  const mode = { none: 'no automatic scheme mode', time: 'time schedule', daynight: 'day/night' }[status.scheme_mode];
  $('clock-line').textContent =
    `Clock ${status.clock} · ${status.day_night ? 'night' : 'day'} · scheme ${status.scheme} in force · ${mode}` +
    `${status.automatic || nothingToSwitch ? '' : ' (automatic switching off)'}`;
  if (!dragging()) redrawTimeline();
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
  const [style, stored] = await Promise.all([api.get('/api/style'), api.download('/api/settings')]);
  if (!style.ok) return refused(style);
  const focused = document.activeElement && document.activeElement.id;
  rows = renderStyle(style.body, $('tabs'), $('panels'), tuning);
  const factory = status && style.body.scheme === status.factory_scheme;
  tuning.load(style.body, stored.ok && !factory ? JSON.parse(stored.text) : null);
  if ($('search').value) findItems();
  if (focused && $(focused) && document.activeElement !== $(focused)) $(focused).focus();
  const restoreKey = $('restore-key');
  const chosen = restoreKey.value;
  restoreKey.replaceChildren();
  for (const [id, item] of tuning.items) {
    const option = document.createElement('option');
    option.value = String(id);
    option.textContent = `${keyInfo(item).label} (${id})`;
    restoreKey.append(option);
  }
  if (chosen) restoreKey.value = chosen;
  preview.refresh();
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

// A window the camera would refuse is refused here in its words and never sent.
function editWindow(scheme, start, end, save) {
  const problem = windowProblem(start, end);
  if (problem) {
    refused({ status: 400, body: problem });
    drawn = '';
    showStatus();
    return;
  }
  act('/api/window', { scheme, start, end, save }, () => `Scheme ${scheme} window ${start} to ${end}`);
}

// Every ISP call may be another client's set: the values are read again a moment later (one
// read for a burst of calls).
let following = null;
function follow() {
  clearTimeout(following);
  following = setTimeout(() => {
    tuning.refresh();
    preview.refresh();
  }, FOLLOW_DELAY);
}

function showLive(live) {
  const badge = $('live');
  badge.textContent = live ? 'Live' : 'Not live: values may be out of date';
  badge.className = `live ${live ? 'on' : 'off'}`;
  if (live) follow();
}

const log = new Log($('log'), $('log-status'), $('log-pause'), $('log-filter'), $('log-clear'), (type, data) => {
  if (type === 'isp' && data.option === 'SET') follow();
  if (type === 'scheme' || type === 'daynight') refreshStatus();
  if (type === 'daynight' || type === 'notify') preview.refresh();
}, showLive);

let ticker = null;

async function showConsole() {
  $('login-view').hidden = true;
  $('console-view').hidden = false;
  $('logout').hidden = false;
  drawn = '';
  await refreshStatus();
  await refreshStyle();
  log.start();
  preview.start();
  clearInterval(ticker);
  ticker = setInterval(refreshStatus, 1000);
}

function showLogin() {
  clearInterval(ticker);
  log.stop();
  preview.stop();
  $('live').textContent = '';
  $('console-view').hidden = true;
  $('logout').hidden = true;
  $('login-view').hidden = false;
  $('login-password').focus();
}

function findItems() {
  const count = filterItems($('search').value, $('tabs'), $('panels'));
  $('search-count').textContent = $('search').value.trim() ? `${count} found` : '';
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
  tuning.history = [];
  act('/api/scheme', { scheme }, () => `Scheme ${scheme} in force`);
});
$('automatic').addEventListener('change', () => {
  const automatic = $('automatic').checked;
  act('/api/mode', { automatic }, () => `Automatic switching ${automatic ? 'on' : 'off'}`);
});
$('save').addEventListener('click', () => act('/api/flush', {}, () => 'Saved'));
$('discard').addEventListener('click', () => {
  tuning.history = [];
  act('/api/reload', {}, () => 'Changes discarded: the saved set is applied again');
});
$('undo').addEventListener('click', () => {
  const undone = tuning.undo();
  if (undone) say(`Undoing ${labelOf(undone.key)}: back to ${undone.before}`, 'ok');
});
document.addEventListener('keydown', (event) => {
  const typing = ['INPUT', 'SELECT', 'TEXTAREA'].includes(event.target.tagName) && event.target.type !== 'range';
  if ((event.ctrlKey || event.metaKey) && event.key === 'z' && !typing && !$('console-view').hidden) {
    event.preventDefault();
    $('undo').click();
  }
});
$('restore').addEventListener('click', () => {
  const key = Number($('restore-key').value);
  act('/api/restore', { key }, () => `${labelOf(key)} (${key}) sent to the ISP again`);
});
$('search').addEventListener('input', findItems);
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
  const unsaved = tuning.unsaved().length;
  $('import-summary').textContent = (count === 0
    ? `${file.name} holds the camera's stored settings already.`
    : `${file.name} changes ${count} value${count === 1 ? '' : 's'} (stored value → value in the file); ` +
      'every scheme is written in one step.') +
    (unsaved ? ` Your ${unsaved} unsaved change${unsaved === 1 ? ' is' : 's are'} replaced.` : '');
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
    tuning.history = [];
    say(`Imported ${answer.body.schemes.length} schemes; the scheme in force is applied again`, 'ok');
  }
  await refreshStatus();
  await refreshStyle();
});

$('window-form').addEventListener('submit', (event) => {
  event.preventDefault();
  editWindow(Number($('window-scheme').value), $('window-start').value.trim(), $('window-end').value.trim(),
    $('window-save').checked);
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
window.addEventListener('resize', () => {
  if (!status || dragging()) return;
  drawn = '';
  showStatus();
});

const session = await api.resume();
if (session) {
  $('who').textContent = `Logged in as ${session.user}`;
  await showConsole();
} else {
  showLogin();
}
