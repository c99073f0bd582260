// The live log of ISP calls, video notifications, scheme and day/night changes, from the
// server's event stream; pausable and filtered by key.
const KEPT = 400;

function describe(type, data) {
  switch (type) {
    case 'isp':
      return `ISP ${data.option} ${data.cmd} ${data.name || ''} ${data.words.join(' ')}`.trim();
    case 'notify':
      return `video ${data.key} ${data.name || ''} = ${data.value}`;
    case 'scheme':
      return `scheme in force: ${data.scheme}`;
    case 'daynight':
      return `day/night state: ${data.state ? 'night' : 'day'}`;
    default:
      return type;
  }
}

export class Log {
  constructor(list, pause, filter, clear, onEvent) {
    this.list = list;
    this.paused = false;
    this.filter = filter;
    this.onEvent = onEvent;
    pause.addEventListener('click', () => {
      this.paused = !this.paused;
      pause.setAttribute('aria-pressed', String(this.paused));
      pause.textContent = this.paused ? 'Resume' : 'Pause';
    });
    filter.addEventListener('input', () => this.applyFilter());
    clear.addEventListener('click', () => this.list.replaceChildren());
  }

  start() {
    if (this.source) return;
    this.source = new EventSource('/api/events');
    for (const type of ['isp', 'notify', 'scheme', 'daynight']) {
      this.source.addEventListener(type, (event) => {
        const data = JSON.parse(event.data);
        this.onEvent(type, data);
        if (!this.paused) this.add(type, data);
      });
    }
  }

  stop() {
    if (this.source) this.source.close();
    this.source = null;
  }

  matches(entry) {
    const wanted = this.filter.value.trim().toUpperCase();
    return !wanted || entry.dataset.key === wanted || entry.dataset.name.includes(wanted);
  }

  add(type, data) {
    const entry = document.createElement('li');
    entry.className = type;
    entry.dataset.key = String(data.key ?? data.cmd ?? '');
    entry.dataset.name = (data.name || '').toUpperCase();
    entry.textContent = describe(type, data);
    entry.hidden = !this.matches(entry);
    this.list.prepend(entry);
    while (this.list.children.length > KEPT) this.list.lastChild.remove();
  }

  applyFilter() {
    for (const entry of this.list.children) entry.hidden = !this.matches(entry);
  }
}
