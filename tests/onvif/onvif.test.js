// sensorctl serve driven by the npm package `onvif`, a client nobody here wrote: connect with
// the console's user and password; the imaging settings, options, focus moves and presets as
// the controller holds them; the ISP calls they cause, seen through the API's event stream;
// wrong passwords, replayed nonces, out-of-range settings and the failed-login brake refused.
// Everything talks to 127.0.0.1 only, and every wait is bounded.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const http = require('http');
const { Cam } = require('onvif');
const { freshRoot, startServer, password } = require('../e2e/server');

// A promise of a callback-style call of the client.
function call(cam, method, ...args) {
  return new Promise((resolve, reject) => {
    cam[method](...args, (err, data) => (err ? reject(err) : resolve(data)));
  });
}

async function connect(url, pass = password) {
  const { hostname, port } = new URL(url);
  const cam = new Cam({ hostname, port: Number(port), username: 'admin', password: pass, timeout: 10000, autoconnect: false });
  await call(cam, 'connect');
  return cam;
}

// The console's API: a login, then JSON requests and the event stream.
async function apiLogin(url) {
  const res = await fetch(url + 'api/login', {
    method: 'POST', headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ user: 'admin', password }),
  });
  assert.equal(res.status, 200);
  const cookie = res.headers.get('set-cookie').split(';')[0];
  return {
    cookie,
    async get(path) {
      const answer = await fetch(url + path, { headers: { cookie } });
      return answer.json();
    },
  };
}

// Collects the server-sent events from now on; waitFor resolves with the first event that
// matches, or rejects after the bound.
async function eventsOf(url, api) {
  const controller = new AbortController();
  const res = await fetch(url + 'api/events', { headers: { cookie: api.cookie }, signal: controller.signal });
  assert.equal(res.status, 200);
  const seen = [];
  const waiting = [];
  let text = '';
  (async () => {
    const decoder = new TextDecoder();
    try {
      for await (const chunk of res.body) {
        text += decoder.decode(chunk, { stream: true });
        let end;
        while ((end = text.indexOf('\n\n')) >= 0) {
          const block = text.slice(0, end);
          text = text.slice(end + 2);
          const type = /^event: (.*)$/m.exec(block);
          const data = /^data: (.*)$/m.exec(block);
          if (!type || !data) continue;
          const event = { type: type[1], data: JSON.parse(data[1]) };
          seen.push(event);
          for (const w of waiting.slice()) {
            if (w.match(event)) { waiting.splice(waiting.indexOf(w), 1); w.resolve(event); }
          }
        }
      }
    } catch (e) { /* aborted */ }
  })();
  return {
    seen,
    waitFor(match, ms = 10000) {
      const found = seen.find(match);
      if (found) return Promise.resolve(found);
      return new Promise((resolve, reject) => {
        const entry = { match, resolve };
        waiting.push(entry);
        setTimeout(() => {
          if (waiting.includes(entry)) reject(new Error(`no such event within ${ms} ms`));
        }, ms);
      });
    },
    close() { controller.abort(); },
  };
}

const ispSet = (cmd, value) => (e) =>
  e.type === 'isp' && e.data.cmd === cmd && e.data.option === 'SET' && (value === undefined || e.data.words[0] === value);

// One raw SOAP request, for what the client has no method of and for replays.
function post(url, path, body) {
  return new Promise((resolve, reject) => {
    const req = http.request(url + path.slice(1), { method: 'POST', timeout: 10000, headers: { 'Content-Type': 'application/soap+xml' } }, (res) => {
      let data = '';
      res.on('data', (c) => { data += c; });
      res.on('end', () => resolve({ status: res.statusCode, body: data }));
    });
    req.on('timeout', () => req.destroy(new Error('no answer within 10 s')));
    req.on('error', reject);
    req.end(body);
  });
}

const imagingBody = (cam, inner) => cam._envelopeHeader() + inner + cam._envelopeFooter();

test('an ONVIF client drives the imaging settings of the simulated camera', async (t) => {
  const root = freshRoot();
  const server = await startServer(root);
  const api = await apiLogin(server.url);
  const events = await eventsOf(server.url, api);
  t.after(async () => { events.close(); await server.stop(); fs.rmSync(root, { recursive: true, force: true }); });
  const cam = await connect(server.url);
  assert.equal(cam.activeSource.sourceToken, 'VideoSource1');

  await t.test('getImagingSettings equals the controller values mapped', async () => {
    const settings = await call(cam, 'getImagingSettings');
    const { parameters } = await api.get('api/parameters?keys=34,2337,2353,2321,144,2369,130');
    const value = (key) => parameters.find((p) => p.key === key).value;
    assert.equal(settings.brightness, value(34));
    assert.equal(settings.colorSaturation, value(2337));
    assert.equal(settings.contrast, value(2353));
    assert.equal(settings.sharpness, value(2321));
    assert.equal(settings.wideDynamicRange.level, value(2369));
    assert.equal(settings.backlightCompensation.level, value(130));
    assert.equal(settings.irCutFilter, { 0: 'AUTO', 1: 'ON', 2: 'OFF', 3: 'AUTO' }[value(144)]);
  });

  await t.test('GetOptions ranges equal the dynamic style', async () => {
    const options = await call(cam, 'getVideoSourceOptions');
    const style = await api.get('api/style');
    const item = (id) => style.tabs.flatMap((tab) => tab.items).find((i) => i.id === id);
    for (const [field, id] of [['brightness', 34], ['colorSaturation', 2337], ['contrast', 2353], ['sharpness', 2321]]) {
      assert.deepEqual([options[field].min, options[field].max], [item(id).min, item(id).max], field);
    }
    assert.deepEqual([options.wideDynamicRange.level.min, options.wideDynamicRange.level.max], [item(2369).min, item(2369).max]);
    assert.deepEqual(options.irCutFilterModes, ['AUTO', 'ON', 'OFF']);
  });

  await t.test('setImagingSettings of brightness and the IR cut filter reach the ISP as keys 34 and 144', async () => {
    await call(cam, 'setImagingSettings', { brightness: 70, irCutFilter: 'OFF' });
    await events.waitFor(ispSet(34, 70));
    await events.waitFor(ispSet(144, 2));
    const settings = await call(cam, 'getImagingSettings');
    assert.equal(settings.brightness, 70);
    assert.equal(settings.irCutFilter, 'OFF');
  });

  await t.test('an out-of-range setting is refused with nothing applied', async () => {
    const before = events.seen.length;
    await assert.rejects(call(cam, 'setImagingSettings', { brightness: 30, contrast: 101 }), /SettingsInvalid|outside/);
    const { parameters } = await api.get('api/parameters?keys=34,2353');
    assert.deepEqual(parameters.map((p) => p.value), [70, 50]);
    // A later set shows the stream is live, and that nothing of the refused one came before it.
    await call(cam, 'setImagingSettings', { sharpness: 40 });
    await events.waitFor(ispSet(2321, 40));
    assert.equal(events.seen.slice(before).filter((e) => ispSet(34)(e) || ispSet(2353)(e)).length, 0);
  });

  await t.test('a continuous focus move and stop reach the lens operations', async () => {
    const moves = await call(cam, 'imagingGetMoveOptions');
    assert.equal(moves.continuous.speed.max, 1);
    await call(cam, 'imagingMove', { continuous: { speed: 0.5 } });
    await events.waitFor(ispSet(1554, 1));  // one focus step far
    await call(cam, 'imagingMove', { continuous: { speed: -0.5 } });
    await events.waitFor(ispSet(1553, 1));  // one step near
    await call(cam, 'imagingStop', {});
    await events.waitFor(ispSet(1552));  // the position held
    const status = await call(cam, 'imagingGetStatus');
    assert.equal(status.focusStatus20.moveStatus, 'IDLE');
  });

  await t.test('presets are the user schemes and switch the scheme', async () => {
    const listed = await post(server.url, '/onvif/imaging_service', imagingBody(cam,
      '<GetPresets xmlns="http://www.onvif.org/ver20/imaging/wsdl"><VideoSourceToken>VideoSource1</VideoSourceToken></GetPresets>'));
    assert.equal(listed.status, 200);
    assert.deepEqual([...listed.body.matchAll(/token="(Scheme\d)"/g)].map((m) => m[1]), ['Scheme0', 'Scheme1', 'Scheme2', 'Scheme3']);
    assert.match(listed.body, /<tt:Name>Scheme 0 08:00-20:00<\/tt:Name>/);
    await call(cam, 'setCurrentImagingPreset', { presetToken: 'Scheme1' });
    await events.waitFor((e) => e.type === 'scheme' && e.data.scheme === 1);
    const current = await call(cam, 'getCurrentImagingPreset');
    assert.equal(current.$.token, 'Scheme1');
    assert.equal((await api.get('api/status')).scheme, 1);
  });

  await t.test('a wrong password and a replayed nonce are refused', async () => {
    // The operations before login ignore the token; the first that needs one refuses it.
    const wrong = await connect(server.url, 'not the password');
    await assert.rejects(call(wrong, 'getDeviceInformation'));
    const once = imagingBody(cam, '<GetImagingSettings xmlns="http://www.onvif.org/ver20/imaging/wsdl"><VideoSourceToken>VideoSource1</VideoSourceToken></GetImagingSettings>');
    assert.equal((await post(server.url, '/onvif/imaging_service', once)).status, 200);
    const replay = await post(server.url, '/onvif/imaging_service', once);
    assert.equal(replay.status, 400);
    assert.match(replay.body, /ter:NotAuthorized/);
  });
});

test('the console failed-login brake applies to ONVIF tokens', async (t) => {
  const root = freshRoot();
  const server = await startServer(root);
  t.after(async () => { await server.stop(); fs.rmSync(root, { recursive: true, force: true }); });
  const good = await connect(server.url);
  const wrong = new Cam({ hostname: '127.0.0.1', port: good.port, username: 'admin', password: 'nope', autoconnect: false });
  wrong.timeShift = good.timeShift;
  const request = (cam) => post(server.url, '/onvif/device_service',
    imagingBody(cam, '<GetDeviceInformation xmlns="http://www.onvif.org/ver10/device/wsdl"/>'));
  for (let i = 0; i < 5; i++) assert.equal((await request(wrong)).status, 400);
  // Held back now: the right password from the same address is refused too, for a while.
  const locked = await request(good);
  assert.equal(locked.status, 400);
  assert.match(locked.body, /too many failed logins/);
});

// What ffprobe says of a medium's first stream, or null when ffprobe is not installed; a
// failure to read it rejects. Bounded by ffprobe's own timeout and a kill after 20 s.
function probe(uri) {
  const { execFile } = require('child_process');
  return new Promise((resolve, reject) => {
    execFile('ffprobe', ['-v', 'error', '-rtsp_transport', 'tcp', '-count_frames', '-read_intervals', '%+#30',
      '-show_entries', 'stream=codec_name,width,height,r_frame_rate,nb_read_frames', '-of', 'json', uri],
    { timeout: 20000 }, (err, stdout, stderr) => {
      if (err && err.code === 'ENOENT') resolve(null);
      else if (err) reject(new Error(`ffprobe ${uri}: ${stderr || err.message}`));
      else resolve(JSON.parse(stdout).streams[0]);
    });
  });
}

test('the media addresses the client gets lead to media that decode', async (t) => {
  const root = freshRoot();
  const server = await startServer(root);
  t.after(async () => { await server.stop(); fs.rmSync(root, { recursive: true, force: true }); });
  const cam = await connect(server.url);
  const profile = cam.defaultProfile;
  assert.equal(profile.videoEncoderConfiguration.encoding, 'JPEG');
  assert.deepEqual(profile.videoEncoderConfiguration.resolution, { width: 1280, height: 720 });
  assert.equal(profile.videoEncoderConfiguration.rateControl.frameRateLimit, 25);

  const stream = await call(cam, 'getStreamUri', { protocol: 'RTSP' });
  assert.match(stream.uri, /^rtsp:\/\/127\.0\.0\.1:\d+\/stream$/);
  // A player puts the user and password into the address; the server checks them by digest.
  const withPassword = stream.uri.replace('rtsp://', `rtsp://admin:${encodeURIComponent(password)}@`);
  const video = await probe(withPassword);
  if (video === null) { t.skip('ffprobe is not installed'); return; }
  assert.equal(video.codec_name, 'mjpeg');
  assert.equal(video.width, 1280);
  assert.equal(video.height, 720);
  assert.equal(video.r_frame_rate, '25/1');
  assert.ok(Number(video.nb_read_frames) >= 30, `decoded ${video.nb_read_frames} frames`);
  await assert.rejects(probe(stream.uri), /401 Unauthorized/);

  const snapshot = await call(cam, 'getSnapshotUri');
  assert.match(snapshot.uri, /^http:\/\/127\.0\.0\.1:\d+\/api\/snapshot\.jpg\?token=/);
  const picture = await probe(snapshot.uri);
  assert.equal(picture.codec_name, 'mjpeg');
  assert.equal(picture.width, 1280);
  assert.equal(picture.height, 720);
});
