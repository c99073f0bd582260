// The tabs and items of the dynamic style as controls: a slider with a number box and its unit
// for ranges, switches for on/off items, drop-downs for allowed values, buttons for one-shot
// actions; each with its key number, an "unsaved" mark, the factory default one click away and,
// while it does not apply, the reason. Values come from and go to the Tuning model.
import { keyInfo, notApplying, tabLabel } from './keys.js';

function element(tag, attributes = {}, text = '') {
  const node = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes)) node.setAttribute(name, value);
  if (text) node.textContent = text;
  return node;
}

// An item whose only values are 0 "Off" and 1 "On" is a switch.
function isSwitch(item) {
  const options = item.options || [];
  const named = (value, name) => options.some((o) => o.value === value && (o.name || '').toLowerCase() === name);
  return options.length === 2 && named(0, 'off') && named(1, 'on');
}

function optionName(item, value) {
  const option = (item.options || []).find((o) => o.value === value);
  return option ? option.name || String(value) : String(value);
}

// The input of one item and how it shows a value; `send(value, done)` hands a value on.
function input(item, id, info, send, row) {
  if (item.options && item.options.length && isSwitch(item)) {
    const box = element('input', { id, type: 'checkbox', role: 'switch' });
    box.addEventListener('change', () => send(box.checked ? 1 : 0, true));
    return { nodes: [box], inputs: [box], show: (v) => { box.checked = v === 1; } };
  }
  if (item.options && item.options.length) {
    const select = element('select', { id });
    for (const option of item.options) {
      select.append(element('option', { value: String(option.value) }, option.name || String(option.value)));
    }
    select.addEventListener('change', () => send(Number(select.value), true));
    const nodes = [select];
    if (info.unit) nodes.push(element('span', { class: 'unit' }, info.unit));
    return { nodes, inputs: [select], show: (v) => { select.value = String(v); } };
  }
  const bounds = item.min === undefined ? {} : { min: String(item.min), max: String(item.max), step: String(item.step || 1) };
  const number = element('input', { id: item.min === undefined ? id : `num-${item.id}`, type: 'number', ...bounds });
  number.addEventListener('change', () => {
    if (number.value !== '') send(Number(number.value), true);
  });
  const unit = info.unit ? [element('span', { class: 'unit', 'aria-hidden': 'true' }, info.unit)] : [];
  if (item.min === undefined) {
    return { nodes: [number, ...unit], inputs: [number], show: (v) => { number.value = String(v); } };
  }
  const slider = element('input', { id, type: 'range', ...bounds });
  const numberLabel = element('label', { for: number.id, class: 'visually-hidden' },
    `${info.label}${info.unit ? ` in ${info.unit}` : ''}`);
  slider.addEventListener('input', () => {
    number.value = slider.value;
    send(Number(slider.value), false);
  });
  slider.addEventListener('change', () => send(Number(slider.value), true));
  slider.addEventListener('pointerdown', () => {
    row.dragging = true;
    window.addEventListener('pointerup', () => { row.dragging = false; }, { once: true });
  });
  const show = (v) => {
    slider.value = String(v);
    if (document.activeElement !== number) number.value = String(v);
  };
  return { nodes: [slider, numberLabel, number, ...unit], inputs: [slider, number], show };
}

// One row; `row.update(tuning)` shows the value in force, the marks and the reason.
function control(item, tuning) {
  const id = `ctl-${item.id}`;
  const info = keyInfo(item);
  const row = element('div', { class: 'item', 'data-key': String(item.id) });
  row.dataset.search = `${info.label} ${item.name} ${item.key_name} ${item.id}`.toLowerCase();
  const head = element('div', { class: 'head' });
  head.append(element('label', { for: id }, info.label), ' ', element('small', { class: 'key' }, String(item.id)));
  row.append(head);
  const line = element('div', { class: 'line' });
  row.append(line);
  if (item.type === 'button') {
    const button = element('button', { id, type: 'button' }, 'Run');
    button.addEventListener('click', () => tuning.press(item.id));
    line.append(button);
    row.update = () => {};
    return row;
  }
  const mark = element('span', { class: 'mark', hidden: '' }, 'unsaved');
  head.append(' ', mark);
  const why = element('p', { class: 'why', id: `why-${item.id}`, hidden: '' });
  const control = input(item, id, info, (value, done) => tuning.set(item.id, value, done), row);
  for (const node of control.inputs) node.setAttribute('aria-describedby', why.id);
  const reset = element('button', { type: 'button', class: 'default' });
  reset.addEventListener('click', () => tuning.set(item.id, tuning.defaults.get(item.id)));
  line.append(...control.nodes, reset);
  row.append(why);
  row.update = () => {
    const value = tuning.live.get(item.id);
    const busy = row.dragging || tuning.busy(item.id) || tuning.gestures.has(item.id);
    if (value !== undefined && !busy) control.show(value);
    const unsaved = tuning.saved.has(item.id) && value !== undefined && tuning.saved.get(item.id) !== value;
    row.classList.toggle('unsaved', unsaved);
    mark.hidden = !unsaved;
    if (unsaved) mark.title = `saved: ${optionName(item, tuning.saved.get(item.id))}`;
    const reason = notApplying(item, tuning.live);
    why.hidden = !reason;
    why.textContent = reason;
    row.classList.toggle('inapplicable', Boolean(reason));
    for (const node of control.inputs) node.disabled = Boolean(reason);
    const fallback = tuning.defaults.get(item.id);
    reset.hidden = fallback === undefined;
    reset.disabled = fallback === value || Boolean(reason);
    reset.textContent = `↺ ${optionName(item, fallback)}`;
    reset.title = `Factory default: ${optionName(item, fallback)}`;
    reset.setAttribute('aria-label', `${info.label}: back to the factory default, ${optionName(item, fallback)}`);
  };
  return row;
}

// Renders the style into the tab list and panels; keeps the tab that was open. Answers the rows.
export function renderStyle(style, tabList, panels, tuning) {
  const open = tabList.querySelector('[aria-selected=true]')?.dataset.tab;
  tabList.replaceChildren();
  panels.replaceChildren();
  const shown = (item) => item.type !== 'hidden' && !keyInfo(item).timeline;
  const tabs = style.tabs.filter((tab) => tab.items.some(shown));
  const select = (key) => {
    for (const tab of tabList.children) {
      const selected = tab.dataset.tab === key;
      tab.setAttribute('aria-selected', String(selected));
      tab.tabIndex = selected ? 0 : -1;
    }
    for (const panel of panels.children) panel.hidden = panel.dataset.tab !== key;
  };
  const rows = [];
  tabs.forEach((tab, index) => {
    const button = element('button', {
      type: 'button', role: 'tab', id: `tab-${tab.key}`, 'aria-controls': `panel-${tab.key}`,
    }, tabLabel(tab));
    button.dataset.tab = tab.key;
    button.addEventListener('click', () => select(tab.key));
    button.addEventListener('keydown', (event) => {
      const last = tabs.length - 1;
      const to = { ArrowRight: index + 1, ArrowLeft: index - 1, Home: 0, End: last }[event.key];
      if (to === undefined) return;
      event.preventDefault();
      const next = tabs[(to + tabs.length) % tabs.length];
      select(next.key);
      document.getElementById(`tab-${next.key}`).focus();
    });
    tabList.append(button);
    const panel = element('div', {
      id: `panel-${tab.key}`, role: 'tabpanel', 'aria-labelledby': `tab-${tab.key}`, class: 'items',
    });
    panel.dataset.tab = tab.key;
    panel.append(element('h3', { class: 'found-in' }, tabLabel(tab)));
    if (tab.items.some((item) => keyInfo(item).timeline)) {
      panel.append(element('p', { class: 'note' }, 'The daily window of this scheme is edited on the day timeline.'));
    }
    for (const item of tab.items.filter(shown)) {
      const row = control(item, tuning);
      rows.push(row);
      panel.append(row);
    }
    panels.append(panel);
  });
  const keys = tabs.map((tab) => tab.key);
  select(keys.includes(open) ? open : keys[0]);
  panels.reselect = () => select(tabList.querySelector('[aria-selected=true]')?.dataset.tab || keys[0]);
  return rows;
}

// Shows the items of every tab whose label, name or key holds `text`; an empty text shows the
// open tab again. Answers how many items match.
export function filterItems(text, tabList, panels) {
  const wanted = text.trim().toLowerCase();
  panels.classList.toggle('searching', Boolean(wanted));
  tabList.classList.toggle('searching', Boolean(wanted));
  let count = 0;
  for (const panel of panels.children) {
    let found = 0;
    for (const row of panel.querySelectorAll('.item')) {
      row.hidden = Boolean(wanted) && !row.dataset.search.includes(wanted);
      if (!row.hidden) found++;
    }
    count += found;
    if (wanted) panel.hidden = found === 0;
  }
  if (!wanted && panels.reselect) panels.reselect();
  return count;
}
