// The tabs and items of the dynamic style as controls: sliders for ranges, switches for on/off
// items, drop-downs for allowed values, buttons for one-shot actions.
function element(tag, attributes = {}, text = '') {
  const node = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes)) node.setAttribute(name, value);
  if (text) node.textContent = text;
  return node;
}

function isSwitch(item) {
  const values = (item.options || []).map((o) => o.value).sort();
  return values.length === 2 && values[0] === 0 && values[1] === 1;
}

// One control; `apply(item, value)` sets the value and answers the value in force.
function control(item, apply) {
  const id = `ctl-${item.id}`;
  const row = element('div', { class: 'item', 'data-key': String(item.id) });
  const label = element('label', { for: id }, item.name || item.key_name);
  label.append(' ', element('small', {}, String(item.id)));
  row.append(label);
  let input;
  let show = () => {};
  if (item.type === 'button') {
    input = element('button', { id, type: 'button' }, 'Run');
    input.addEventListener('click', () => apply(item, 1));
    row.append(input);
    return row;
  }
  if (item.options && item.options.length && isSwitch(item)) {
    input = element('input', { id, type: 'checkbox', role: 'switch' });
    const get = () => (input.checked ? 1 : 0);
    show = (value) => { input.checked = value === 1; };
    input.addEventListener('change', async () => show(await apply(item, get())));
  } else if (item.options && item.options.length) {
    input = element('select', { id });
    for (const option of item.options) {
      input.append(element('option', { value: String(option.value) }, option.name || String(option.value)));
    }
    show = (value) => { input.value = String(value); };
    input.addEventListener('change', async () => show(await apply(item, Number(input.value))));
  } else if (item.min !== undefined) {
    input = element('input', {
      id, type: 'range', min: String(item.min), max: String(item.max), step: String(item.step || 1),
    });
    const output = element('output', { for: id });
    show = (value) => { input.value = String(value); output.value = String(value); };
    input.addEventListener('input', () => { output.value = input.value; });
    input.addEventListener('change', async () => show(await apply(item, Number(input.value))));
    row.append(input, output);
    show(item.value);
    row.show = show;
    return row;
  } else {
    input = element('input', { id, inputmode: 'numeric', size: '8' });
    show = (value) => { input.value = String(value); };
    input.addEventListener('change', async () => show(await apply(item, Number(input.value))));
  }
  row.append(input);
  if (item.value !== null && item.value !== undefined) show(item.value);
  row.show = show;
  return row;
}

// Renders the style into the tab list and panels; keeps the tab that was open.
export function renderStyle(style, tabList, panels, apply) {
  const open = tabList.querySelector('[aria-selected=true]')?.dataset.tab;
  tabList.replaceChildren();
  panels.replaceChildren();
  const tabs = style.tabs.filter((tab) => tab.items.some((item) => item.type !== 'hidden'));
  const select = (key) => {
    for (const tab of tabList.children) {
      const selected = tab.dataset.tab === key;
      tab.setAttribute('aria-selected', String(selected));
      tab.tabIndex = selected ? 0 : -1;
    }
    for (const panel of panels.children) panel.hidden = panel.dataset.tab !== key;
  };
  tabs.forEach((tab, index) => {
    const button = element('button', {
      type: 'button', role: 'tab', id: `tab-${tab.key}`, 'aria-controls': `panel-${tab.key}`,
    }, tab.name);
    button.dataset.tab = tab.key;
    button.addEventListener('click', () => select(tab.key));
    button.addEventListener('keydown', (event) => {
      const step = { ArrowRight: 1, ArrowLeft: -1 }[event.key];
      if (!step) return;
      const next = tabs[(index + step + tabs.length) % tabs.length];
      select(next.key);
      document.getElementById(`tab-${next.key}`).focus();
    });
    tabList.append(button);
    const panel = element('div', {
      id: `panel-${tab.key}`, role: 'tabpanel', 'aria-labelledby': `tab-${tab.key}`, class: 'items',
    });
    panel.dataset.tab = tab.key;
    for (const item of tab.items) {
      if (item.type !== 'hidden') panel.append(control(item, apply));
    }
    panels.append(panel);
  });
  const keys = tabs.map((tab) => tab.key);
  select(keys.includes(open) ? open : keys[0]);
}
