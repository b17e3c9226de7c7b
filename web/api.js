// The library's runs for JavaScript, part of the module (linked with
// --post-js): bytes in, bytes out. A transcript is 8-bit text, so it is
// handed as a Uint8Array and copied into the module's memory byte for byte,
// as far as it decides the run (KlwDeciding), whatever its size; a report
// comes back as the bytes the library wrote. A format is one of FORMAT's
// values; anything else is refused before it reaches the library. `latin1` turns 8-bit
// text into a string the way the Python package reads it: byte n is U+00nn.

Module['FORMAT'] = Object.freeze({ CSV: 0, TEXT: 1, PRECHECK: 3, JSON: 16, SUMMARY: 17, SVG: 18, HTML: 19, ROWS: 20 });

const KLW_FORMAT_NAMES = Object.entries(Module['FORMAT']).map(([name, value]) => `${name} (${value})`).join(', ');

// `format` when it is one of FORMAT's values. Anything else would reach the
// library as some other integer, or as 0 (CSV) after a failed conversion,
// so it is refused here with the list of formats.
function klwFormat(format) {
  const shown = typeof format === 'string' ? JSON.stringify(format) : String(format);
  const known = `one of klreport.FORMAT: ${KLW_FORMAT_NAMES}`;
  const kind = format === undefined || format === null ? '' : `${typeof format} `;
  if (typeof format !== 'number') throw new TypeError(`the format must be ${known}; got ${kind}${shown}`);
  if (!Object.values(Module['FORMAT']).includes(format)) throw new RangeError(`the format must be ${known}; got ${shown}`);
  return format;
}

// Where a run stopped (klreport_stop): the result's `stop`.
Module['STOP'] = Object.freeze({
  NONE: 0, EMPTY: 1, NOT_TRANSCRIPT: 2, ROW_OVERFLOW: 3, COL_OVERFLOW: 4, NO_VERSION: 5, NO_HARDWARE: 6,
  NO_STATUS: 7, NO_CALIBRATION: 8, NO_DUMP: 9, VERSION_LINE: 10, CAL_MODE: 11, CAL_INVALID: 12, CAL_HEADER: 13,
  CAL_ADJUST: 14, CAL_ITEMS: 15, CAL2_HEADER: 16, CAL2_ITEMS: 17, DUMP_HEADER: 18, DUMP_BLANK_LINE: 19,
  DUMPLINE5_LENGTH: 20, DUMPLINE6_LENGTH: 21, DUMP_ADDRESS: 22, DUMP_CHECKSUM: 23, LOG_POINTER: 24, LOG_RECORD: 25,
});
Module['ANOMALY'] = Object.freeze({ CLOCK_BACKWARDS: 1, CLOCK_UNSET: 2 });

// Offsets in klreport_result (klreport_web.cpp checks them).
const KLW_RESULT = {
  code: 4, rows: 8, interval: 12, line: 16, cut: 20, message: 24, messageCapacity: 256, salvaged: 280,
  salvagedRows: 284, stop: 288, cutLine: 292,
  clockBackwards: 296, clockUnset: 300, firstClockBackwards: 304, firstClockUnset: 328, logRows: 352,
  firstTime: 360, lastTime: 368, serial: 376, serialCapacity: 32,
};
const KLW_ITEM_BYTES = 32;
const KLW_ITEM_KINDS = [
  null, 'device', 'bad_data', 'valid_bytes', 'interval', 'new_timestamp', 'oob_interval',
  'dose_rate_overflow', 'dose_alarm', 'dose_rate_alarm', 'calibration_set', 'anomaly',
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

// The library reads a transcript up to its first NUL, as LF-terminated
// lines of up to KLREPORT_MAX_LINE_CHARS characters, CRs dropped, and at most
// KLREPORT_MAX_LINES of them: the first character past either limit decides
// the run (an overflow), and nothing after it is read. So a run needs only
// the bytes before that character or NUL, that character or NUL (a file that
// starts with a NUL is not an empty one), and of each run of CRs its first
// (one CR after the last character of a full line, or after the last line,
// is such an overflowing character). That is at most KLW_DECIDING_BYTES
// bytes, whatever the size of the input.
const KLW_MAX_LINES = 2485;
const KLW_MAX_LINE_CHARS = 122;
// Per line: its characters with a CR before each and after the last, and
// the LF; then the one character that overflows, or the NUL.
const KLW_DECIDING_BYTES = KLW_MAX_LINES * (2 * KLW_MAX_LINE_CHARS + 2) + 1;
const KLW_LF = 0x0a;
const KLW_CR = 0x0d;

// Takes a transcript's bytes in order, a chunk at a time, and keeps the
// part the library decides on (see above), as the command reads its input.
class KlwDeciding {
  constructor() {
    this.kept = new Uint8Array(1024);
    this.length = 0;
    this.lines = 0;
    this.column = 0; // characters of the line, CRs not counted
    this.afterCr = false;
    this.decided = false;
  }

  // Takes `chunk`; false once the run is decided and nothing more is needed.
  take(chunk) {
    let i = 0;
    while (i < chunk.length && !this.decided) {
      const run = this.ordinaryRun(chunk, i);
      if (run > i) {
        this.keep(chunk, i, run);
        this.column += run - i;
        this.afterCr = false;
        i = run;
      } else if (this.afterCr && chunk[i] === KLW_CR) {
        i = this.skipCrs(chunk, i);
      } else {
        this.takeOne(chunk[i++]);
      }
    }
    return !this.decided;
  }

  // The end of the run of CRs from `i` on, which the library drops.
  skipCrs(chunk, i) {
    let j = i;
    while (j < chunk.length && (chunk.byteOffset + j) % 4 !== 0 && chunk[j] === KLW_CR) ++j;
    if (j < chunk.length && chunk[j] === KLW_CR) {
      // Four at a time, from an aligned byte on.
      const words = new Uint32Array(chunk.buffer, chunk.byteOffset + j, Math.floor((chunk.length - j) / 4));
      let w = 0;
      while (w < words.length && words[w] === 0x0d0d0d0d) ++w;
      j += 4 * w;
    }
    while (j < chunk.length && chunk[j] === KLW_CR) ++j;
    return j;
  }

  // The end of the bytes from `i` on that go in as they are: characters
  // other than LF, CR and NUL that the line still holds.
  ordinaryRun(chunk, i) {
    if (this.lines === KLW_MAX_LINES) return i;
    const end = Math.min(chunk.length, i + KLW_MAX_LINE_CHARS + 1 - this.column);
    let j = i;
    while (j < end && chunk[j] !== KLW_LF && chunk[j] !== KLW_CR && chunk[j] !== 0) ++j;
    return j;
  }

  takeOne(c) {
    if (c === 0 || this.lines === KLW_MAX_LINES || this.column === KLW_MAX_LINE_CHARS + 1) {
      this.decided = true; // the overflowing character: the library needs to see it
    } else if (c === KLW_LF) {
      ++this.lines;
      this.column = 0;
    } else if (c === KLW_CR) {
      if (this.afterCr) return;
    } else {
      ++this.column;
    }
    this.afterCr = c === KLW_CR;
    this.room(1);
    this.kept[this.length++] = c;
  }

  keep(bytes, from, to) {
    this.room(to - from);
    for (let i = from; i < to; ++i) this.kept[this.length++] = bytes[i];
  }

  room(n) {
    if (this.length + n <= this.kept.length) return;
    const grown = new Uint8Array(Math.max(2 * this.kept.length, this.length + n));
    grown.set(this.kept.subarray(0, this.length));
    this.kept = grown;
  }

  bytes() {
    return this.kept.slice(0, this.length);
  }
}

function klwTranscript(bytes) {
  if (!(bytes instanceof Uint8Array)) throw new TypeError('a transcript is a Uint8Array of its bytes');
  return bytes;
}

// The part of `transcript` (a Uint8Array) that decides a run: the bytes the
// library reads of it, with each run of CRs cut to its first.
Module['decidingPart'] = function (transcript) {
  const deciding = new KlwDeciding();
  deciding.take(klwTranscript(transcript));
  return deciding.bytes();
};

// What the library reads of `file` (a Blob, such as a File), a chunk at a
// time: a file of any size gives at most KLW_DECIDING_BYTES bytes. A file
// no larger than that is read whole.
Module['readTranscript'] = async function (file) {
  if (file.size <= KLW_DECIDING_BYTES) return new Uint8Array(await file.arrayBuffer());
  const deciding = new KlwDeciding();
  const reader = file.stream().getReader();
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    if (!deciding.take(value)) {
      await reader.cancel();
      break;
    }
  }
  return deciding.bytes();
};

// Copies the transcript into the module: an input of at most
// KLW_DECIDING_BYTES as it is (the library bounds its own reading), a
// larger one only as far as it decides the run, so that no size of input
// exhausts the module's memory.
function klwCopyIn(bytes) {
  const part = klwTranscript(bytes).length <= KLW_DECIDING_BYTES ? bytes : Module['decidingPart'](bytes);
  const at = _klw_input(part.length);
  HEAPU8.set(part, at);
  return part.length;
}

// A signed 64-bit integer of the module's memory at `at`: times and
// second counts, exact as numbers below 2^53.
function klwInt64(at) {
  return HEAP32[(at + 4) >> 2] * 4294967296 + HEAPU32[at >> 2];
}

// A klreport_anomaly at `at`, null when its kind is 0 (none).
function klwAnomaly(at) {
  const kind = HEAP32[at >> 2];
  return kind === 0 ? null : { kind, row: HEAP32[(at + 4) >> 2], time: klwInt64(at + 8), seconds: klwInt64(at + 16) };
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
    salvaged: int(KLW_RESULT.salvaged) !== 0,
    salvagedRows: int(KLW_RESULT.salvagedRows),
    stop: int(KLW_RESULT.stop),
    cutLine: HEAPU32[(at + KLW_RESULT.cutLine) >> 2],
    clockBackwards: int(KLW_RESULT.clockBackwards),
    clockUnset: int(KLW_RESULT.clockUnset),
    firstClockBackwards: klwAnomaly(at + KLW_RESULT.firstClockBackwards),
    firstClockUnset: klwAnomaly(at + KLW_RESULT.firstClockUnset),
    logRows: int(KLW_RESULT.logRows),
    firstTime: klwInt64(at + KLW_RESULT.firstTime),
    lastTime: klwInt64(at + KLW_RESULT.lastTime),
    serial: klwLatin1(klwCString(at + KLW_RESULT.serial, KLW_RESULT.serialCapacity)),
  };
}

// One report of `format` (a Module.FORMAT value; anything else is refused
// with a TypeError or RangeError) over `transcript`: the result (code, rows,
// interval, line, cut, message, salvaged, salvagedRows, stop (a Module.STOP value), cutLine, the
// clock anomalies' counts clockBackwards and clockUnset and the first of
// each (null when there is none), logRows, firstTime, lastTime, serial) and
// the report's bytes. `options.salvage` decodes a log garbled in its dump up
// to the last dump line that verified (salvaged, salvagedRows), as the
// command's --salvage.
Module['report'] = function (transcript, format, options) {
  const checked = klwFormat(format);
  _klw_report(klwCopyIn(transcript), checked, options && options.salvage ? 1 : 0);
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
    } else if (item.kind === 'anomaly') {
      item.anomaly = item.a;
      item.seconds = klwInt64(at + 20);
    }
    items.push(item);
  }
  return { items, device };
}

// The record run over `transcript`: the result (`rows` and `interval`
// counted as in a pre-check), the rows as columns of typed arrays, every
// other item in log order (`row`: the number of rows before it; a clock
// anomaly (kind 'anomaly', `anomaly` a Module.ANOMALY value, `time`,
// `seconds`) comes directly before the row it concerns) and the device texts
// by field (a klreport_device_field).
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

// ---- the merge of several readouts -------------------------------------

// Record layouts of klreport_merge.cpp.
const KLW_MERGED = { devices: 0, readouts: 8, rows: 16, conflicts: 24, pool: 32 };
const KLW_DEVICE_BYTES = 24;
const KLW_READOUT_BYTES = 48;
const KLW_ROW_BYTES = 48;
const KLW_CONFLICT_BYTES = 32;

function klwTable(merged, offset, bytes, read) {
  const n = HEAPU32[(merged + offset) >> 2];
  const base = HEAPU32[(merged + offset + 4) >> 2];
  const records = new Array(n);
  for (let i = 0; i < n; ++i) records[i] = read(base + i * bytes, i);
  return records;
}

function klwMergedRow(at) {
  const u32 = (offset) => HEAPU32[(at + offset) >> 2];
  return {
    time: HEAPF64[at >> 3], pulses: HEAPF64[(at + 8) >> 3], interval: u32(16), ordinal: HEAP32[(at + 20) >> 2],
    usvH: HEAPU8[at + 36] ? HEAPF32[(at + 24) >> 2] : null, firstReadout: u32(28), latestReadout: u32(32),
    cds: HEAPU8[at + 37], conflict: HEAPU8[at + 38] !== 0, device: u32(40),
  };
}

function klwMergedReadout(at) {
  const u32 = (offset) => HEAPU32[(at + offset) >> 2];
  const r = {
    id: u32(0), device: u32(4), firstTime: HEAPF64[(at + 8) >> 3], lastTime: HEAPF64[(at + 16) >> 3],
    code: HEAP32[(at + 24) >> 2], rowsNew: u32(28), rowsKnown: u32(32), rowsConflicting: u32(36),
    salvaged: u32(40) !== 0, logRows: u32(44),
  };
  // A readout with no row after a timestamp has no span: it holds no merged row.
  r.hasSpan = r.rowsNew + r.rowsKnown + r.rowsConflicting > 0;
  return r;
}

function klwConflictSide(at) {
  const u32 = (offset) => HEAPU32[(at + offset) >> 2];
  return {
    time: HEAPF64[at >> 3], pulses: HEAPF64[(at + 8) >> 3], device: u32(16), ordinal: HEAP32[(at + 20) >> 2],
    readout: u32(24), interval: u32(28),
  };
}

// The readouts of `device` (one of the timeline's devices) that hold its
// row `row`: the readout that first brought it, then every other readout
// whose span of rows covers the row's time, in the readouts' order of ids.
// A span is all the history keeps of a readout's rows, so a readout whose
// log has a gap around the row is named too.
function klwHolders(device, row) {
  const holders = [row.firstReadout];
  for (const r of device.readouts) {
    if (r.id !== row.firstReadout && r.hasSpan && r.firstTime <= row.time && row.time <= r.lastTime) holders.push(r.id);
  }
  return holders;
}

// A readout's name as the page's 8-bit text: a character beyond it is a "?".
function klwName(name) {
  const at = _klw_merge_name(name.length);
  for (let i = 0; i < name.length; ++i) {
    const c = name.charCodeAt(i);
    HEAPU8[at + i] = c < 256 ? c : 0x3f;
  }
}

// The merged timeline's report of device `index` of merge `run`: the
// library's summary, SVG plot or HTML page. The module keeps the last merge
// only: a device of an earlier one is refused, not mistaken for another.
let klwMergeRun = 0;
function klwMergedReport(run, index, format) {
  if (run !== klwMergeRun) throw new Error('this merged timeline was replaced by a later merge');
  _klw_merge_report(index, klwFormat(format));
  const result = klwResult();
  const at = _klw_output();
  result.bytes = HEAPU8.slice(at, at + _klw_output_length());
  return result;
}

// Merges `transcripts` (Uint8Arrays) as the history merges readouts: one
// row per device, end time and ordinal, a row two readouts give differently
// a conflict that shows the latest readout's value. Returns `ids` (the
// readout id of each transcript, in their order: the same id for the same
// bytes twice, 0 for one that holds nothing of a readout) and `devices`,
// each { name, serialValid, rows, readouts, conflicts }: its merged rows in
// time order ({ time, pulses, interval, ordinal, usvH (null without a rate),
// cds, conflict, firstReadout, latestReadout }), its readouts ({ id,
// firstTime, lastTime, hasSpan, code, rowsNew, rowsKnown, rowsConflicting,
// salvaged, logRows }), and both sides of each conflicting row ({ time,
// ordinal, readout, interval, pulses }). `device.holders(row)` names the
// readouts that hold a row. `names` (optional, one string per transcript)
// name the readouts on the merged page; `device.report(format)` is the
// library's summary, SVG plot or HTML page of the device's timeline (a
// FORMAT value; others are refused with code BAD_ARGUMENT), as Module.report
// returns a report, until the next merge.
Module['merge'] = function (transcripts, names) {
  const run = ++klwMergeRun;
  _klw_merge_clear();
  const ids = transcripts.map((bytes, i) => {
    klwName(names ? names[i] : '');
    const length = klwCopyIn(bytes);
    // The input buffer asked for again at the same length: the same bytes.
    return _klw_merge_add(_klw_input(length), length);
  });
  const merged = _klw_merge_timeline();
  const pool = HEAPU32[(merged + KLW_MERGED.pool) >> 2];
  const devices = klwTable(merged, KLW_MERGED.devices, KLW_DEVICE_BYTES, (at, index) => {
    const u32 = (offset) => HEAPU32[(at + offset) >> 2];
    const d = {
      name: klwLatin1(HEAPU8.subarray(pool + u32(0), pool + u32(0) + u32(4))), serialValid: u32(8) !== 0,
      rows: [u32(12), u32(16)], conflictingRows: u32(20), readouts: [], conflicts: [],
    };
    d.holders = (row) => klwHolders(d, row);
    d.report = (format) => klwMergedReport(run, index, format);
    return d;
  });
  const rows = klwTable(merged, KLW_MERGED.rows, KLW_ROW_BYTES, klwMergedRow);
  for (const d of devices) d.rows = rows.slice(d.rows[0], d.rows[0] + d.rows[1]);
  for (const r of klwTable(merged, KLW_MERGED.readouts, KLW_READOUT_BYTES, klwMergedReadout)) devices[r.device].readouts.push(r);
  for (const c of klwTable(merged, KLW_MERGED.conflicts, KLW_CONFLICT_BYTES, klwConflictSide)) devices[c.device].conflicts.push(c);
  // The merged readouts stay in the module for the devices' reports.
  return { ids, devices };
};
