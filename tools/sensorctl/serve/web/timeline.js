// The 24-hour timeline: one lane per scheme with its daily window, the clock's now-line and the
// day/night state. Choosing a window puts it into the window editor.
const WIDTH = 1000;
const LEFT = 90;
const TOP = 22;
const LANE = 30;

// The <svg> element of the page carries the SVG namespace; new nodes take it from there.
let namespace = '';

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

function x(minute) {
  return LEFT + ((WIDTH - LEFT - 10) * minute) / (24 * 60);
}

export function drawTimeline(root, status, choose) {
  const height = TOP + LANE * status.windows.length + 8;
  namespace = root.namespaceURI;
  root.setAttribute('viewBox', `0 0 ${WIDTH} ${height}`);
  root.replaceChildren();
  if (status.day_night) {
    root.append(svg('rect', { class: 'night', x: LEFT, y: 0, width: WIDTH - LEFT - 10, height }));
  }
  for (let hour = 0; hour <= 24; hour += 3) {
    root.append(svg('line', { class: 'tick', x1: x(hour * 60), x2: x(hour * 60), y1: TOP - 6, y2: height }));
    root.append(svg('text', { x: x(hour * 60) - 14, y: 14 }, `${String(hour).padStart(2, '0')}:00`));
  }
  for (const w of status.windows) {
    const y = TOP + LANE * w.scheme;
    const inForce = w.scheme === status.scheme;
    root.append(svg('rect', { class: `lane${inForce ? ' in-force' : ''}`, x: 0, y, width: WIDTH, height: LANE - 4 }));
    root.append(svg('text', { x: 6, y: y + 18 }, `Scheme ${w.scheme}${inForce ? ' *' : ''}`));
    const start = minutes(w.start);
    const end = minutes(w.end);
    if (start < end) {
      const bar = svg('rect', {
        class: `window${inForce ? ' in-force' : ''}`, x: x(start), y: y + 3, width: x(end) - x(start),
        height: LANE - 10, tabindex: 0, role: 'button',
        'aria-label': `Scheme ${w.scheme} window ${w.start} to ${w.end}; edit`,
      });
      bar.append(svg('title', {}, `Scheme ${w.scheme}: ${w.start} to ${w.end}`));
      bar.addEventListener('click', () => choose(w));
      bar.addEventListener('keydown', (event) => {
        if (event.key === 'Enter' || event.key === ' ') {
          event.preventDefault();
          choose(w);
        }
      });
      root.append(bar);
    } else {
      root.append(svg('text', { x: LEFT + 6, y: y + 18 }, 'no window'));
    }
  }
  const now = x(minutes(status.clock));
  root.append(svg('line', { class: 'now', x1: now, x2: now, y1: TOP - 8, y2: height }));
}
