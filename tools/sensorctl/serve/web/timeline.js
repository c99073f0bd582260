// The 24-hour timeline: one lane per scheme with its daily window, the clock's now-line and the
// day/night state. A window is edited here: dragged by its middle (moved) or its edges, drawn
// anew on an empty lane, or moved with the arrow keys (Shift: the end only) in 15-minute steps;
// Enter puts it into the window form. Every edit is checked as the camera checks a window before
// it is sent.
const LEFT = 84;
const RIGHT = 26;
const TOP = 24;
const LANE = 32;
const STEP = 15;
const DAY = 24 * 60;
const EDGE = 10;

// The <svg> element of the page carries the SVG namespace; new nodes take it from there.
let namespace = '';
let drag = null;

function svg(tag, attributes = {}, text = '') {
  const node = document.createElementNS(namespace, tag);
  for (const [name, value] of Object.entries(attributes)) node.setAttribute(name, String(value));
  if (text) node.textContent = text;
  return node;
}

function minutes(text) {
  const [hour, minute] = text.split(':').map(Number);
  return hour * 60 + minute;
}

export function clockText(minute) {
  return `${String(Math.floor(minute / 60)).padStart(2, '0')}:${String(minute % 60).padStart(2, '0')}`;
}

// Why the camera would refuse the window from `start` to `end` (HH:MM), with its result code, or
// null for a window it keeps.
export function windowProblem(start, end) {
  const parse = (text) => {
    const match = /^(\d{1,2}):(\d{2})$/.exec(text);
    return match && Number(match[2]) < 60 ? Number(match[1]) * 60 + Number(match[2]) : null;
  };
  const from = parse(start);
  const to = parse(end);
  if (from === null || to === null) return { result: 0, error: 'write the start and the end as HH:MM, e.g. 08:30' };
  if (from > DAY) return { result: 505, error: 'the window starts after 24:00' };
  if (to > DAY) return { result: 506, error: 'the window ends after 24:00' };
  if (from >= to) {
    return { result: 507, error: "the window's start is not before its end (windows do not cross midnight)" };
  }
  return null;
}

export function dragging() {
  return drag !== null;
}

function geometry(root) {
  const width = Math.max(300, Math.round(root.getBoundingClientRect().width) || 1000);
  const x = (minute) => LEFT + ((width - LEFT - RIGHT) * minute) / DAY;
  const minuteAt = (clientX) => {
    const box = root.getBoundingClientRect();
    const local = ((clientX - box.left) * width) / (box.width || width);
    return Math.min(DAY, Math.max(0, Math.round((((local - LEFT) / (width - LEFT - RIGHT)) * DAY) / STEP) * STEP));
  };
  return { width, x, minuteAt };
}

// `hooks.choose(window)` fills the form; `hooks.edit(scheme, start, end)` asks for the window;
// `hooks.unsaved()` tells whether the window of the scheme in force differs from the saved one.
export function drawTimeline(root, status, hooks) {
  namespace = root.namespaceURI;
  const focused = root.contains(document.activeElement) ? document.activeElement.dataset.scheme : undefined;
  const { width, x, minuteAt } = geometry(root);
  const height = TOP + LANE * status.windows.length + 8;
  root.setAttribute('viewBox', `0 0 ${width} ${height}`);
  root.style.height = `${height}px`;
  root.replaceChildren();
  if (status.day_night) {
    root.append(svg('rect', { class: 'night', x: LEFT, y: 0, width: width - LEFT - RIGHT, height }));
  }
  const every = width < 420 ? 12 : width < 700 ? 6 : 3;
  for (let hour = 0; hour <= 24; hour += every) {
    const anchor = hour === 0 ? 'start' : hour === 24 ? 'end' : 'middle';
    root.append(svg('line', { class: 'tick', x1: x(hour * 60), x2: x(hour * 60), y1: TOP - 6, y2: height }));
    root.append(svg('text', { x: x(hour * 60), y: 14, 'text-anchor': anchor }, `${String(hour).padStart(2, '0')}:00`));
  }
  for (const w of status.windows) {
    const y = TOP + LANE * w.scheme;
    const inForce = w.scheme === status.scheme;
    const lane = svg('rect', { class: `lane${inForce ? ' in-force' : ''}`, x: 0, y, width, height: LANE - 4 });
    lane.dataset.lane = String(w.scheme);
    root.append(lane);
    root.append(svg('text', { x: 6, y: y + 19 }, `Scheme ${w.scheme}${inForce ? ' ★' : ''}`));
    const start = minutes(w.start);
    const end = minutes(w.end);
    if (start < end) {
      const unsaved = inForce && hooks.unsaved();
      const bar = svg('rect', {
        class: `window${inForce ? ' in-force' : ''}${unsaved ? ' unsaved' : ''}`, x: x(start), y: y + 3,
        width: x(end) - x(start), height: LANE - 10, tabindex: 0, role: 'button', 'aria-describedby': 'timeline-help',
        'aria-label': `Scheme ${w.scheme} window ${w.start} to ${w.end}${unsaved ? ' (unsaved)' : ''}; edit`,
      });
      bar.dataset.scheme = String(w.scheme);
      bar.append(svg('title', {}, `Scheme ${w.scheme}: ${w.start} to ${w.end}`));
      bar.addEventListener('keydown', (event) => {
        const step = { ArrowRight: STEP, ArrowLeft: -STEP }[event.key];
        if (event.key === 'Enter' || event.key === ' ') {
          event.preventDefault();
          hooks.choose(w);
        } else if (step) {
          event.preventDefault();
          hooks.edit(w.scheme, clockText(event.shiftKey ? start : Math.max(0, start + step)),
            clockText(Math.max(0, end + step)));
        }
      });
      root.append(bar);
      if (String(w.scheme) === focused) bar.focus();
    } else {
      root.append(svg('text', { x: LEFT + 6, y: y + 19 }, 'no window (drag on the lane to draw one)'));
    }
  }
  const now = x(minutes(status.clock));
  root.append(svg('line', { class: 'now', x1: now, x2: now, y1: TOP - 8, y2: height }));
  listen(root, status, hooks, { x, minuteAt });
}

// One set of pointer listeners per timeline; the drawing of the moment is passed in each time.
function listen(root, status, hooks, geo) {
  root.current = { status, hooks, geo };
  if (root.listening) return;
  root.listening = true;
  root.addEventListener('pointerdown', (event) => {
    const { status: s, geo: g } = root.current;
    const target = event.target;
    const scheme = Number(target.dataset.scheme ?? target.dataset.lane);
    if (Number.isNaN(scheme)) return;
    const w = s.windows[scheme];
    const at = g.minuteAt(event.clientX);
    let bar = target.dataset.scheme === undefined ? null : target;
    let mode = 'move';
    let start = minutes(w.start);
    let end = minutes(w.end);
    if (!bar) {
      bar = svg('rect', { class: 'window drawing', x: g.x(at), y: TOP + LANE * scheme + 3, width: 0, height: LANE - 10 });
      root.append(bar);
      start = at;
      end = at;
      mode = 'end';
    } else {
      const box = bar.getBoundingClientRect();
      if (event.clientX - box.left < EDGE) mode = 'start';
      else if (box.right - event.clientX < EDGE) mode = 'end';
    }
    event.preventDefault();
    root.setPointerCapture(event.pointerId);
    drag = { scheme, bar, mode, from: at, start, end, newStart: start, newEnd: end };
  });
  root.addEventListener('pointermove', (event) => {
    if (!drag) return;
    const g = root.current.geo;
    const at = g.minuteAt(event.clientX);
    const shift = at - drag.from;
    if (drag.mode === 'move') {
      const moved = Math.min(Math.max(-drag.start, shift), DAY - drag.end);
      drag.newStart = drag.start + moved;
      drag.newEnd = drag.end + moved;
    } else if (drag.mode === 'start') {
      drag.newStart = at;
    } else if (drag.start === drag.end) {
      drag.newStart = Math.min(drag.start, at);
      drag.newEnd = Math.max(drag.start, at);
    } else {
      drag.newEnd = at;
    }
    const left = Math.min(drag.newStart, drag.newEnd);
    drag.bar.setAttribute('x', String(g.x(left)));
    drag.bar.setAttribute('width', String(Math.abs(g.x(drag.newEnd) - g.x(drag.newStart))));
    drag.bar.classList.toggle('refused', windowProblem(clockText(drag.newStart), clockText(drag.newEnd)) !== null);
  });
  const drop = () => {
    if (!drag) return;
    const d = drag;
    drag = null;
    const { hooks, status } = root.current;
    if (d.newStart !== d.start || d.newEnd !== d.end) {
      hooks.edit(d.scheme, clockText(d.newStart), clockText(d.newEnd));
    } else if (d.bar.classList.contains('drawing')) {
      d.bar.remove();
    } else {
      hooks.choose(status.windows[d.scheme]);
    }
  };
  root.addEventListener('pointerup', drop);
  root.addEventListener('pointercancel', drop);
}
