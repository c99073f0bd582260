// The values the console shows: the value in force of every key, the saved set of the scheme in
// force and the factory set, and the changes made here that can be undone. Sets go out one at a
// time: while one is in flight only the newest value of each key waits, so a dragged slider
// sends as fast as the camera answers and its last position always arrives.
export class Tuning {
  // `report(answer, key, value)` tells the user how a set went; `changed()` redraws.
  constructor(api, report, changed) {
    this.api = api;
    this.report = report;
    this.changed = changed;
    this.items = new Map();
    this.live = new Map();
    this.saved = new Map();
    this.defaults = new Map();
    this.history = [];
    this.waiting = new Map();
    this.gestures = new Map();
    this.inFlight = null;
    this.idlers = [];
    this.reading = null;
  }

  // The style of the scheme in force and the stored settings document (null: nothing is saved
  // for this scheme, as for the factory set).
  load(style, stored) {
    this.items = new Map();
    this.live = new Map();
    this.defaults = new Map();
    for (const tab of style.tabs) {
      for (const item of tab.items) {
        if (item.type === 'hidden' || item.type === 'button') continue;
        this.items.set(item.id, item);
        if (item.value !== null && item.value !== undefined) this.live.set(item.id, item.value);
        if (item.default !== null && item.default !== undefined) this.defaults.set(item.id, item.default);
      }
    }
    this.saved = new Map(this.defaults);
    const set = stored && stored.schemes.find((s) => s.scheme === style.scheme);
    if (set) {
      // The document keeps the scheme keys apart from the values: each scheme's window, and the
      // scheme mode of scheme 0 only (another scheme's stored mode is not known here).
      const w = set.window;
      const scheme = [[8001, w.startHour], [8002, w.startMinute], [8003, w.endHour], [8004, w.endMinute]];
      for (const [key, value] of [...scheme, ...set.values.map((pair) => [pair.key, pair.value])]) {
        this.saved.set(key, value);
      }
      if (style.scheme === 0) this.saved.set(8000, stored.schemeMode);
      else this.saved.delete(8000);
    }
    this.changed();
  }

  // Keys whose value in force is not the saved one.
  unsaved() {
    return [...this.live.keys()].filter((key) => this.saved.has(key) && this.saved.get(key) !== this.live.get(key));
  }

  busy(key) {
    return this.waiting.has(key) || (this.inFlight && this.inFlight.key === key);
  }

  // A value of `key` from the control; `done` ends the gesture (a slider released, a box left),
  // which makes one undo step from the value before the gesture. Answers when every set of this
  // page has been answered.
  set(key, value, done = true, undoing = false) {
    if (!this.gestures.has(key)) this.gestures.set(key, this.live.get(key));
    const ahead = this.inFlight && this.inFlight.key === key ? this.inFlight.value : this.live.get(key);
    if (value === ahead) this.waiting.delete(key);
    else this.waiting.set(key, value);
    if (done) {
      const before = this.gestures.get(key);
      this.gestures.delete(key);
      if (!undoing && before !== undefined && before !== value) this.history.push({ key, before, after: value });
    }
    const idle = new Promise((resolve) => this.idlers.push(resolve));
    this.pump();
    return idle;
  }

  // A one-shot action (a button item): sent every time, nothing to show or undo.
  async press(key) {
    this.report(await this.api.post('/api/parameters', { parameters: [{ key, value: 1 }] }), key, 1);
  }

  undo() {
    const last = this.history.pop();
    if (last) this.set(last.key, last.before, true, true);
    return last;
  }

  pump() {
    if (this.inFlight) return;
    if (this.waiting.size === 0) {
      this.changed();
      for (const resolve of this.idlers.splice(0)) resolve();
      return;
    }
    const [key, value] = this.waiting.entries().next().value;
    this.waiting.delete(key);
    this.inFlight = { key, value };
    this.send(key, value).then(() => {
      this.inFlight = null;
      this.pump();
    });
  }

  async send(key, value) {
    const answer = await this.api.post('/api/parameters', { parameters: [{ key, value }] });
    if (answer.ok) {
      this.live.set(key, value);
    } else {
      // A refused value is no step to undo; the control goes back to the value in force.
      const last = this.history[this.history.length - 1];
      if (last && last.key === key && last.after === value) this.history.pop();
      const read = await this.api.get(`/api/parameters?keys=${key}`);
      if (read.ok) this.live.set(key, read.body.parameters[0].value);
    }
    this.report(answer, key, value);
    this.changed();
  }

  // Reads every value in force again (another client, the scheduler, ONVIF changed some); keys
  // with a set of this page under way keep the value the page is sending.
  async refresh() {
    if (this.reading) return this.reading;
    this.reading = (async () => {
      const keys = [...this.items.keys()];
      if (keys.length === 0) return;
      const answer = await this.api.get(`/api/parameters?keys=${keys.join(',')}`);
      if (!answer.ok) return;
      let moved = false;
      for (const { key, value } of answer.body.parameters) {
        if (this.busy(key) || this.gestures.has(key) || this.live.get(key) === value) continue;
        this.live.set(key, value);
        moved = true;
      }
      if (moved) this.changed();
    })();
    try {
      await this.reading;
    } finally {
      this.reading = null;
    }
  }

  // The saved values of the keys that differ now, as the picture's ?with= list.
  savedPicture() {
    return this.unsaved().map((key) => `${key}:${this.saved.get(key)}`).join(',');
  }
}
