// The library's runs for JavaScript, part of the module (linked with
// --post-js): bytes in, bytes out. A transcript is 8-bit text, so it is
// handed as a Uint8Array and copied into the module's memory byte for byte;
// a report comes back as the bytes the library wrote. `latin1` turns 8-bit
// text into a string the way the Python package reads it: byte n is U+00nn.

Module['FORMAT'] = { CSV: 0, TEXT: 1, PRECHECK: 3, JSON: 16, SUMMARY: 17, SVG: 18, HTML: 19 };

const KLW_RESULT = { code: 4, rows: 8, interval: 12, line: 16, cut: 20, message: 24, messageCapacity: 256 };
const KLW_ITEM_BYTES = 32;
const KLW_ITEM_KINDS = [
  null, 'device', 'bad_data', 'valid_bytes', 'interval', 'new_timestamp', 'oob_interval',
  'dose_rate_overflow', 'dose_alarm', 'dose_rate_alarm', 'calibration_set',
];

function klwLatin1(bytes) {
  let text = '';
  for (let i = 0; i < bytes.length; i += 8192) {
    text += String.fromCharCode.apply(null, bytes.subarray(i, i + 8192));
  }
  return text;
}

function klwCString(at, capacity) {
  let end = at;
  while (end < at + capacity && HEAPU8[end] !== 0) ++end;
  return HEAPU8.slice(at, end);
}

function klwCopyIn(bytes) {
  if (!(bytes instanceof Uint8Array)) throw new TypeError('a transcript is a Uint8Array of its bytes');
  const at = _klw_input(bytes.length);
  HEAPU8.set(bytes, at);
  return bytes.length;
}

function klwResult() {
  const at = _klw_result();
  const int = (offset) => HEAP32[(at + offset) >> 2];
  return {
    code: int(KLW_RESULT.code),
    rows: int(KLW_RESULT.rows),
    interval: int(KLW_RESULT.interval),
    line: HEAPU32[(at + KLW_RESULT.line) >> 2],
    cut: int(KLW_RESULT.cut) !== 0,
    message: klwLatin1(klwCString(at + KLW_RESULT.message, KLW_RESULT.messageCapacity)),
  };
}

// One report of `format` (a Module.FORMAT value) over `transcript`:
// { code, rows, interval, line, cut, message, bytes }.
Module['report'] = function (transcript, format) {
  _klw_report(klwCopyIn(transcript), format);
  const result = klwResult();
  const at = _klw_output();
  result.bytes = HEAPU8.slice(at, at + _klw_output_length());
  return result;
};

function klwRows() {
  const n = _klw_row_count();
  const column = (heap, at, shift) => heap.slice(at >> shift, (at >> shift) + n);
  return {
    count: n,
    time: column(HEAPF64, _klw_row_time(), 3),
    pulses: column(HEAPF64, _klw_row_pulses(), 3),
    interval: column(HEAPU32, _klw_row_interval(), 2),
    usvH: column(HEAPF32, _klw_row_usv_h(), 2),
    hasRate: column(HEAPU8, _klw_row_has_rate(), 0),
    cds: column(HEAPU8, _klw_row_cds(), 0),
  };
}

function klwItems() {
  const items = [];
  const device = [];
  const base = _klw_items();
  const pool = _klw_pool();
  for (let i = 0, n = _klw_item_count(); i < n; ++i) {
    const at = base + i * KLW_ITEM_BYTES;
    const u32 = (offset) => HEAPU32[(at + offset) >> 2];
    const item = { kind: KLW_ITEM_KINDS[u32(0)], row: u32(4), time: HEAPF64[(at + 8) >> 3], a: u32(16), b: u32(20) };
    if (item.kind === 'device') {
      item.field = item.a;
      item.bytes = HEAPU8.slice(pool + item.b, pool + item.b + u32(24));
      device[item.field] = item.bytes;
    }
    items.push(item);
  }
  return { items, device };
}

// The record run over `transcript`: the result (`rows` and `interval`
// counted as in a pre-check), the rows as columns of typed arrays, every
// other item in log order (`row`: the number of rows before it) and the
// device texts by field (a klreport_device_field).
Module['read'] = function (transcript) {
  _klw_read(klwCopyIn(transcript));
  const result = klwResult();
  result.columns = klwRows();
  const { items, device } = klwItems();
  result.items = items;
  result.device = device;
  return result;
};

Module['latin1'] = klwLatin1;
Module['version'] = function () {
  return klwLatin1(klwCString(_klw_version(), 64));
};
