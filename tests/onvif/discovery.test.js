// WS-Discovery of sensorctl serve --discovery, found by the npm package `onvif`'s Probe. The
// multicast must never leave this machine: scripts/onvif.sh runs this file inside a network
// namespace of its own (only a loopback interface, with multicast), and it skips itself
// anywhere else.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const { Discovery } = require('onvif');
const { freshRoot, startServer, password } = require('../e2e/server');

const inNamespace = process.env.ONVIF_NETNS === '1';

function probe(options) {
  return new Promise((resolve, reject) => {
    Discovery.probe(options, (err, cams) => (err && !cams ? reject(err) : resolve(cams || [])));
  });
}

test('a Probe finds the camera with its device service address', { skip: !inNamespace && 'runs only in the test network namespace' }, async (t) => {
  const root = freshRoot();
  const server = await startServer(root, ['--discovery']);
  t.after(async () => { await server.stop(); fs.rmSync(root, { recursive: true, force: true }); });
  const cams = await probe({ timeout: 2000, resolve: false });
  assert.equal(cams.length, 1);
  const match = cams[0].probeMatches.probeMatch;
  assert.equal(match.XAddrs, server.url + 'onvif/device_service');
  assert.match(match.endpointReference.address, /^urn:uuid:[0-9a-f-]{36}$/);
  assert.match(match.scopes, /onvif:\/\/www\.onvif\.org\/name\/sensorctl/);
  assert.match(match.types, /NetworkVideoTransmitter/);
});

// As a management system adds a found camera: the client made from the ProbeMatch's XAddrs logs
// in at that address, and GetScopes answers exactly the scopes the ProbeMatch carried.
test('the found camera answers at its XAddrs with the scopes it was found with', { skip: !inNamespace && 'runs only in the test network namespace' }, async (t) => {
  const root = freshRoot();
  const server = await startServer(root, ['--discovery']);
  t.after(async () => { await server.stop(); fs.rmSync(root, { recursive: true, force: true }); });
  let announced = null;
  const heard = (cam, rinfo, xml) => { announced = xml; };
  Discovery.on('device', heard);
  t.after(() => Discovery.removeListener('device', heard));
  const cams = await probe({ timeout: 2000 });
  assert.equal(cams.length, 1);
  const cam = cams[0];
  assert.equal(cam.xaddrs.map(String).join(' '), server.url + 'onvif/device_service');
  cam.username = 'admin';
  cam.password = password;
  await new Promise((resolve, reject) => cam.connect((err) => (err ? reject(err) : resolve())));
  const scopes = await new Promise((resolve, reject) => cam.getScopes((err, s) => (err ? reject(err) : resolve(s))));
  const found = /<d:Scopes>([^<]*)<\/d:Scopes>/.exec(announced)[1].split(' ');
  assert.deepEqual(scopes.map((s) => s.scopeItem).sort(), found.sort());
});

// What the group hears: Hello when the server starts, Bye when it stops; and a Resolve of the
// camera's address is answered to its sender.
test('Hello, Resolve and Bye', { skip: !inNamespace && 'runs only in the test network namespace' }, async (t) => {
  const dgram = require('dgram');
  const heard = [];
  const group = dgram.createSocket({ type: 'udp4', reuseAddr: true });
  await new Promise((resolve) => group.bind(3702, resolve));
  group.addMembership('239.255.255.250', '127.0.0.1');
  group.on('message', (m) => heard.push(m.toString()));
  t.after(() => group.close());
  const waitFor = async (pattern) => {
    for (let i = 0; i < 50; i++) {
      const found = heard.find((m) => pattern.test(m));
      if (found) return found;
      await new Promise((r) => setTimeout(r, 100));
    }
    throw new Error(`nothing like ${pattern} within 5 s`);
  };
  const root = freshRoot();
  t.after(() => fs.rmSync(root, { recursive: true, force: true }));
  const server = await startServer(root, ['--discovery']);
  const hello = await waitFor(/discovery\/Hello</);
  assert.match(hello, new RegExp(`<d:XAddrs>${server.url}onvif/device_service</d:XAddrs>`));
  const address = /<a:Address>(urn:uuid:[^<]+)<\/a:Address>/.exec(hello)[1];

  const asker = dgram.createSocket('udp4');
  const answered = new Promise((resolve) => asker.once('message', (m) => resolve(m.toString())));
  const resolveMessage = '<s:Envelope xmlns:s="http://www.w3.org/2003/05/soap-envelope" xmlns:a="http://schemas.xmlsoap.org/ws/2004/08/addressing" xmlns:d="http://schemas.xmlsoap.org/ws/2005/04/discovery"><s:Header><a:MessageID>urn:uuid:11111111-2222-4333-8444-555555555555</a:MessageID><a:Action>http://schemas.xmlsoap.org/ws/2005/04/discovery/Resolve</a:Action></s:Header><s:Body><d:Resolve><a:EndpointReference><a:Address>' + address + '</a:Address></a:EndpointReference></d:Resolve></s:Body></s:Envelope>';
  asker.send(resolveMessage, 3702, '239.255.255.250');
  const resolved = await Promise.race([answered, new Promise((_, reject) => setTimeout(() => reject(new Error('no ResolveMatches within 5 s')), 5000))]);
  asker.close();
  assert.match(resolved, /<d:ResolveMatches>/);
  assert.match(resolved, /<a:RelatesTo>urn:uuid:11111111-2222-4333-8444-555555555555<\/a:RelatesTo>/);
  assert.match(resolved, new RegExp(`<d:XAddrs>${server.url}onvif/device_service</d:XAddrs>`));

  await server.stop();
  const bye = await waitFor(/discovery\/Bye</);
  assert.match(bye, new RegExp(`<a:Address>${address}</a:Address>`));
});

// A Probe that a datagram socket sends from `from` (null: the system's choice) to `to`; what
// comes back within `ms`, as text, or null.
function probeOnce(to, from, ms) {
  const dgram = require('dgram');
  const message = '<s:Envelope xmlns:s="http://www.w3.org/2003/05/soap-envelope" xmlns:a="http://schemas.xmlsoap.org/ws/2004/08/addressing" xmlns:d="http://schemas.xmlsoap.org/ws/2005/04/discovery"><s:Header><a:MessageID>urn:uuid:6d3c1a52-8f0e-4b7a-9c41-2f5e8d7b6a90</a:MessageID><a:To>urn:schemas-xmlsoap-org:ws:2005:04:discovery</a:To><a:Action>http://schemas.xmlsoap.org/ws/2005/04/discovery/Probe</a:Action></s:Header><s:Body><d:Probe/></s:Body></s:Envelope>';
  return new Promise((resolve) => {
    const socket = dgram.createSocket('udp4');
    let answer = null;
    const timer = setTimeout(() => { socket.close(); resolve(answer); }, ms);
    socket.on('message', (m) => {
      if (/ProbeMatches</.test(m.toString())) answer = m.toString();
      clearTimeout(timer);
      socket.close();
      resolve(answer);
    });
    socket.bind(0, from || undefined, () => {
      if (from) socket.setMulticastInterface(from);
      socket.send(message, 3702, to);
    });
  });
}

// The device listens on 127.0.0.1: a Probe multicast on another network (sent out of v1, heard
// on v0) or sent to another of the machine's addresses goes unanswered; one to the group on
// loopback or to the listen address is answered.
test('only probes on the listen address\'s interface are answered', { skip: !inNamespace && 'runs only in the test network namespace' }, async (t) => {
  const dgram = require('dgram');
  const other = dgram.createSocket({ type: 'udp4', reuseAddr: true });
  const heardOnOther = [];
  await new Promise((resolve) => other.bind(3702, resolve));
  other.addMembership('239.255.255.250', '10.9.0.1');
  other.on('message', (m) => heardOnOther.push(m.toString()));
  t.after(() => other.close());
  const root = freshRoot();
  const server = await startServer(root, ['--discovery']);
  t.after(async () => { await server.stop(); fs.rmSync(root, { recursive: true, force: true }); });

  assert.equal(await probeOnce('239.255.255.250', '10.9.0.2', 1500), null, 'a Probe from another network');
  assert.ok(heardOnOther.some((m) => /discovery\/Probe</.test(m)), 'the other network carried that Probe');
  assert.equal(await probeOnce('10.9.0.1', null, 1500), null, 'a Probe to another address');
  assert.match(await probeOnce('239.255.255.250', '127.0.0.1', 3000), /<d:XAddrs>http:\/\/127\.0\.0\.1:\d+\/onvif\/device_service</);
  assert.match(await probeOnce('127.0.0.1', null, 3000), /<d:XAddrs>http:\/\/127\.0\.0\.1:\d+\/onvif\/device_service</);
});

// Asked for and not possible: the server does not start.
test('discovery on an address no interface has refuses to serve', { skip: !inNamespace && 'runs only in the test network namespace' }, () => {
  const { spawnSync } = require('child_process');
  const root = freshRoot();
  try {
    const tool = process.env.SENSORCTL || require('path').join(__dirname, '..', '..', 'build', 'tools', 'sensorctl', 'sensorctl');
    const run = spawnSync(tool, ['--root', root, 'serve', '--listen', '0.0.0.0:0', '--discovery'], {
      env: { ...process.env, SENSORCTL_PASSWORD: 'x' }, timeout: 30000, encoding: 'utf8',
    });
    assert.equal(run.status, 2);
    assert.equal(run.stdout, '');
    assert.match(run.stderr, /discovery needs the listen address of one interface/);
  } finally {
    fs.rmSync(root, { recursive: true, force: true });
  }
});
