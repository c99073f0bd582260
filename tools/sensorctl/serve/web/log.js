// The live log of ISP calls, video notifications, scheme and day/night changes, from the
// server's event stream; pausable and filtered by key. A stream the server ended or refused is
// opened again after a wait that doubles up to half a minute, and the log says so;
// `onLive(true/false)` hears when the stream is open and when it is not.
const KEPT = 400;
const FIRST_WAIT = 1000;
const LONGEST_WAIT = 30000;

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
  constructor(list, status, pause, filter, clear, onEvent, onLive = () => {}) {
    this.list = list;
    this.status = status;
    this.wait = FIRST_WAIT;
    this.retry = null;
    this.paused = false;
    this.filter = filter;
    this.onEvent = onEvent;
    this.onLive = onLive;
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
    const source = new EventSource('/api/events');
    this.source = source;
    source.addEventListener('open', () => {
      this.wait = FIRST_WAIT;
      this.status.textContent = '';
      this.onLive(true);
    });
    source.addEventListener('error', () => {
      this.onLive(false);
      if (source.readyState !== EventSource.CLOSED) {
        this.status.textContent = 'Live log interrupted; reconnecting…';
        return;
      }
      // Refused (the server is busy or stopping): the browser does not retry by itself.
      source.close();
      this.source = null;
      const seconds = Math.round(this.wait / 1000);
      this.status.textContent = `Live log disconnected; trying again in ${seconds} s`;
      this.retry = setTimeout(() => {
        this.retry = null;
        this.start();
      }, this.wait);
      this.wait = Math.min(this.wait * 2, LONGEST_WAIT);
    });
    for (const type of ['isp', 'notify', 'scheme', 'daynight']) {
      source.addEventListener(type, (event) => {
        const data = JSON.parse(event.data);
        this.onEvent(type, data);
        if (!this.paused) this.add(type, data);
      });
    }
  }

  stop() {
    clearTimeout(this.retry);
    this.retry = null;
    if (this.source) this.source.close();
    this.source = null;
    this.status.textContent = '';
    this.wait = FIRST_WAIT;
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
