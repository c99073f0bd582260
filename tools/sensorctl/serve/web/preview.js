// The camera's picture beside the controls: a snapshot at a time (one request in flight, the
// next one asked for as soon as a value changes, else once a second), optionally split against
// the picture of the saved set (left of the divider), and the luma histogram of the live picture
// with the clipped shadows and highlights marked.
const SIZE = '640x360';
const IDLE = 1000;
const BINS = 64;
const SHADOW = 4;
const HIGHLIGHT = 251;

async function picture(query) {
  try {
    const response = await fetch(`/api/snapshot.jpg?size=${SIZE}${query}`, { credentials: 'same-origin' });
    if (!response.ok) return null;
    return await createImageBitmap(await response.blob());
  } catch (error) {
    return null;
  }
}

export class Preview {
  // `saved()`: the ?with= list of the saved values that differ now ('' when none do).
  constructor(canvas, histogram, clipped, split, splitAt, saved) {
    this.canvas = canvas;
    this.histogram = histogram;
    this.clipped = clipped;
    this.split = split;
    this.splitAt = splitAt;
    this.saved = saved;
    this.busy = false;
    this.again = false;
    this.timer = null;
    this.running = false;
    this.frames = 0;
    split.addEventListener('change', () => this.refresh());
    splitAt.addEventListener('input', () => this.draw());
  }

  start() {
    this.running = true;
    this.refresh();
  }

  stop() {
    this.running = false;
    clearTimeout(this.timer);
  }

  // A new picture as soon as the one in flight is in.
  refresh() {
    if (!this.running) return;
    if (this.busy) {
      this.again = true;
      return;
    }
    clearTimeout(this.timer);
    this.busy = true;
    this.fetch().finally(() => {
      this.busy = false;
      if (this.again) {
        this.again = false;
        this.refresh();
      } else if (this.running) {
        this.timer = setTimeout(() => this.refresh(), document.hidden ? IDLE * 5 : IDLE);
      }
    });
  }

  async fetch() {
    const list = this.split.checked ? this.saved() : '';
    const [live, before] = await Promise.all([picture(''), list ? picture(`&with=${list}`) : null]);
    if (!live) return;
    this.live = live;
    this.before = this.split.checked ? before || live : null;
    this.draw();
    this.drawHistogram();
    this.frames++;
    this.canvas.dataset.frames = String(this.frames);
  }

  draw() {
    if (!this.live) return;
    const { canvas } = this;
    const context = canvas.getContext('2d');
    canvas.width = this.live.width;
    canvas.height = this.live.height;
    context.drawImage(this.live, 0, 0);
    if (!this.before) return;
    const at = Math.round((canvas.width * Number(this.splitAt.value)) / 100);
    context.drawImage(this.before, 0, 0, at, canvas.height, 0, 0, at, canvas.height);
    context.fillStyle = '#f2a900';
    context.fillRect(at - 1, 0, 3, canvas.height);
    context.font = 'bold 18px system-ui, sans-serif';
    context.fillStyle = '#fff';
    context.strokeStyle = '#000';
    context.lineWidth = 3;
    for (const [text, x, align] of [['Saved', 10, 'left'], ['Now', canvas.width - 10, 'right']]) {
      context.textAlign = align;
      context.strokeText(text, x, 26);
      context.fillText(text, x, 26);
    }
  }

  drawHistogram() {
    const small = new OffscreenCanvas(160, 90);
    const context = small.getContext('2d');
    context.drawImage(this.live, 0, 0, 160, 90);
    const pixels = context.getImageData(0, 0, 160, 90).data;
    const bins = new Array(BINS).fill(0);
    let dark = 0;
    let bright = 0;
    for (let i = 0; i < pixels.length; i += 4) {
      const luma = 0.299 * pixels[i] + 0.587 * pixels[i + 1] + 0.114 * pixels[i + 2];
      bins[Math.min(BINS - 1, Math.floor((luma * BINS) / 256))]++;
      if (luma <= SHADOW) dark++;
      if (luma >= HIGHLIGHT) bright++;
    }
    const count = pixels.length / 4;
    const { histogram } = this;
    const g = histogram.getContext('2d');
    const style = getComputedStyle(histogram);
    g.clearRect(0, 0, histogram.width, histogram.height);
    const highest = Math.max(...bins);
    const w = histogram.width / BINS;
    bins.forEach((n, i) => {
      const clip = (i === 0 && dark) || (i === BINS - 1 && bright);
      g.fillStyle = clip ? style.getPropertyValue('--bad') : style.getPropertyValue('--muted');
      const h = Math.max(clip ? 4 : 0, (n / highest) * (histogram.height - 2));
      g.fillRect(i * w, histogram.height - h, Math.max(1, w - 1), h);
    });
    const percent = (n) => `${((100 * n) / count).toFixed(1)} %`;
    this.clipped.textContent = `Clipped shadows ${percent(dark)} · clipped highlights ${percent(bright)}`;
    this.clipped.classList.toggle('warn', dark / count > 0.01 || bright / count > 0.01);
  }
}
