// The console's calls to the API of the server it came from; every change carries the CSRF
// token of the session.
export class Api {
  constructor() {
    this.csrf = '';
  }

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
        body: body === undefined ? undefined : JSON.stringify(body),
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

  async login(user, password) {
    const answer = await this.post('/api/login', { user, password });
    if (answer.ok) this.csrf = answer.body.csrf;
    return answer;
  }

  // The token of a session this browser already has (its cookie), after a page reload.
  async resume() {
    const answer = await this.get('/api/session');
    if (answer.ok) this.csrf = answer.body.csrf;
    return answer.ok;
  }
}
