// What the console knows of each key, in one table: the label a person reads, the unit of its
// number, and when the control applies (any of the listed key/value pairs of the scheme in force;
// `why` says so while it does not). A key missing here shows the style's item name, no unit,
// and always applies. The daily window (8001-8004) is edited on the timeline only.
const PERCENT = '%';
const auto = (key, reason) => ({ when: [[key, [0]]], why: `Applies when ${reason} is automatic` });
const manual = (key, reason) => ({ when: [[key, [1]]], why: `Applies when ${reason} is manual` });
const on = (key, reason) => ({ when: [[key, [1, 2]]], why: `Applies while ${reason} is on` });

export const KEYS = {
  8000: { label: 'Scheme mode' },
  8001: { label: 'Window start hour', timeline: true },
  8002: { label: 'Window start minute', timeline: true },
  8003: { label: 'Window end hour', timeline: true },
  8004: { label: 'Window end minute', timeline: true },
  34: { label: 'Brightness', unit: PERCENT },
  2337: { label: 'Saturation', unit: PERCENT },
  2353: { label: 'Contrast', unit: PERCENT },
  2321: { label: 'Sharpness', unit: PERCENT },
  2528: { label: 'Gamma' },
  96: { label: 'Metering area' },
  16: { label: 'Exposure mode' },
  49: { label: 'Longest shutter', unit: 's', when: [[16, [0, 3]]], why: 'Applies under automatic exposure or iris priority' },
  50: { label: 'Fixed shutter', unit: 's', when: [[16, [1, 2]]], why: 'Applies in manual exposure or shutter priority' },
  65: { label: 'Most gain', unit: PERCENT, when: [[16, [0, 2, 3]]], why: 'Applies while the exposure is automatic' },
  66: { label: 'Fixed gain', unit: PERCENT, when: [[16, [1]]], why: 'Applies in manual exposure' },
  80: { label: 'Iris mode' },
  81: { label: 'Iris speed', ...auto(80, 'the iris mode') },
  82: { label: 'Iris position', unit: PERCENT, when: [[80, [1]], [16, [3]]], why: 'Applies with a manual iris or iris priority' },
  83: { label: 'Iris size' },
  17: { label: 'Open the iris' },
  18: { label: 'Close the iris' },
  768: { label: 'White balance' },
  770: { label: 'Red gain', unit: PERCENT, ...manual(768, 'white balance') },
  771: { label: 'Blue gain', unit: PERCENT, ...manual(768, 'white balance') },
  144: { label: 'Day/night mode' },
  147: { label: 'Switch delay', unit: 's', ...auto(144, 'day/night') },
  145: { label: 'Day-to-night threshold', unit: PERCENT, ...auto(144, 'day/night') },
  146: { label: 'Night-to-day threshold', unit: PERCENT, ...auto(144, 'day/night') },
  154: { label: 'Day/night sensitivity', ...auto(144, 'day/night') },
  149: { label: 'Night from (hour)', unit: 'h', when: [[144, [3]]], why: 'Applies when day/night is timed' },
  150: { label: 'Night from (minute)', unit: 'min', when: [[144, [3]]], why: 'Applies when day/night is timed' },
  151: { label: 'Day from (hour)', unit: 'h', when: [[144, [3]]], why: 'Applies when day/night is timed' },
  152: { label: 'Day from (minute)', unit: 'min', when: [[144, [3]]], why: 'Applies when day/night is timed' },
  160: { label: 'Infrared light' },
  161: { label: 'Infrared mode' },
  162: { label: 'Automatic near strength', unit: PERCENT, ...auto(161, 'the infrared mode') },
  163: { label: 'Manual near strength', unit: PERCENT, ...manual(161, 'the infrared mode') },
  164: { label: 'Automatic medium strength', unit: PERCENT, ...auto(161, 'the infrared mode') },
  165: { label: 'Manual medium strength', unit: PERCENT, ...manual(161, 'the infrared mode') },
  166: { label: 'Automatic far strength', unit: PERCENT, ...auto(161, 'the infrared mode') },
  167: { label: 'Manual far strength', unit: PERCENT, ...manual(161, 'the infrared mode') },
  170: { label: 'White light' },
  171: { label: 'White light mode' },
  172: { label: 'Near strength', unit: PERCENT, ...manual(171, 'the white light mode') },
  173: { label: 'Medium strength', unit: PERCENT, ...manual(171, 'the white light mode') },
  174: { label: 'Far strength', unit: PERCENT, ...manual(171, 'the white light mode') },
  224: { label: 'Light type' },
  168: { label: 'Smart infrared mode' },
  175: { label: 'Smart white light mode' },
  200: { label: 'Smart infrared strength', unit: PERCENT, ...manual(168, 'the smart infrared mode') },
  203: { label: 'Smart white light strength', unit: PERCENT, ...manual(175, 'the smart white light mode') },
  2304: { label: 'Spatial noise reduction' },
  2305: { label: 'Spatial mode' },
  2306: { label: 'Spatial automatic strength', unit: PERCENT, ...auto(2305, 'the spatial mode') },
  2307: { label: 'Spatial manual strength', unit: PERCENT, ...manual(2305, 'the spatial mode') },
  2308: { label: 'Temporal noise reduction' },
  2309: { label: 'Temporal mode' },
  2312: { label: 'Temporal automatic strength', unit: PERCENT, ...auto(2309, 'the temporal mode') },
  2313: { label: 'Temporal manual strength', unit: PERCENT, ...manual(2309, 'the temporal mode') },
  2368: { label: 'Wide dynamic range' },
  2369: { label: 'WDR strength', unit: PERCENT, ...on(2368, 'wide dynamic range') },
  112: { label: 'Highlight compensation' },
  113: { label: 'Highlight strength', unit: PERCENT, ...on(112, 'highlight compensation') },
  128: { label: 'Backlight compensation' },
  129: { label: 'Backlight area', ...on(128, 'backlight compensation') },
  130: { label: 'Backlight strength', unit: PERCENT, ...on(128, 'backlight compensation') },
  2416: { label: 'Anti-shake' },
  2417: { label: 'Anti-shake strength', unit: PERCENT, ...on(2416, 'anti-shake') },
  2400: { label: 'Defog' },
  2401: { label: 'Defog strength', unit: PERCENT, ...on(2400, 'defog') },
  176: { label: 'Scene' },
  2512: { label: 'Freeze the picture' },
  2384: { label: 'Mirror' },
  2385: { label: 'Corridor mode' },
  2432: { label: 'Capture offset direction' },
  2433: { label: 'Offset step', unit: 'px' },
  2434: { label: 'Horizontal minimum', unit: 'px' },
  2435: { label: 'Horizontal maximum', unit: 'px' },
  2436: { label: 'Horizontal offset', unit: 'px' },
  2437: { label: 'Vertical minimum', unit: 'px' },
  2438: { label: 'Vertical maximum', unit: 'px' },
  2439: { label: 'Vertical offset', unit: 'px' },
  1536: { label: 'Focus mode' },
  1537: { label: 'Nearest focus' },
  1538: { label: 'Focus sensitivity' },
  1539: { label: 'Focus once' },
  1616: { label: 'Reset the lens' },
  1569: { label: 'Zoom in' },
  1570: { label: 'Zoom out' },
  1553: { label: 'Focus nearer' },
  1554: { label: 'Focus farther' },
  1552: { label: 'Focus position', unit: 'steps', ...manual(1536, 'the focus mode') },
  1568: { label: 'Zoom position', unit: 'steps' },
  2497: { label: 'Sensor frame rate', unit: 'fps' },
};

// Tab labels where the style's tab name is not one a person reads.
const TABS = {
  whitebalance: 'White balance', daynight: 'Day/night', white_light: 'White light', smart_light: 'Smart light',
  denoise: 'Noise reduction', wdr: 'Wide dynamic range', capture_offset: 'Capture offset',
};

export function tabLabel(tab) {
  return TABS[tab.key] || tab.name;
}

export function keyInfo(item) {
  const known = KEYS[item.id] || {};
  return { ...known, label: known.label || item.name || item.key_name, unit: known.unit || '' };
}

// Why the control of `item` does not apply with `values` (a Map of key to value), or ''.
export function notApplying(item, values) {
  const known = KEYS[item.id];
  if (!known || !known.when) return '';
  const holds = known.when.some(([key, allowed]) => !values.has(key) || allowed.includes(values.get(key)));
  return holds ? '' : known.why;
}
