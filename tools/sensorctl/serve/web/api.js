// The console's calls to the API of the server it came from; every change carries the CSRF
// token of the session.
export class Api {
  constructor() {
    this.csrf = '';
  }

  // `body`: an object sent as JSON, or a text sent as it stands (a settings document).
  async request(method, path, body) {
    const headers = {};
    if (method !== 'GET') {
      headers['Content-Type'] = 'application/json';
      headers['X-CSRF-Token'] = this.csrf;
    }
    let response;
    try {
      response = await fetch(path, {
        method,
        headers,
        body: body === undefined || typeof body === 'string' ? body : JSON.stringify(body),
        credentials: 'same-origin',
      });
    } catch (error) {
      return { ok: false, status: 0, body: { error: 'the camera does not answer' } };
    }
    let data = {};
    try {
      data = await response.json();
    } catch (error) {
      data = { error: 'the answer is not JSON' };
    }
    return { ok: response.ok, status: response.status, body: data };
  }

  get(path) {
    return this.request('GET', path);
  }

  post(path, body = {}) {
    return this.request('POST', path, body);
  }

  put(path, text) {
    return this.request('PUT', path, text);
  }

  // The answer's text as it stands (a settings document to save).
  async download(path) {
    try {
      const response = await fetch(path, { credentials: 'same-origin' });
      const text = await response.text();
      let error = '';
      if (!response.ok) {
        try {
          error = JSON.parse(text).error;
        } catch (e) {
          error = `status ${response.status}`;
        }
      }
      return { ok: response.ok, status: response.status, text, body: { error } };
    } catch (error) {
      return { ok: false, status: 0, text: '', body: { error: 'the camera does not answer' } };
    }
  }

  async login(user, password) {
    const answer = await this.post('/api/login', { user, password });
    if (answer.ok) this.csrf = answer.body.csrf;
    return answer;
  }

  // The token and user of a session this browser already has (its cookie), after a page
  // reload; null without one.
  async resume() {
    const answer = await this.get('/api/session');
    if (!answer.ok) return null;
    this.csrf = answer.body.csrf;
    return answer.body;
  }
}
