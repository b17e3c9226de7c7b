// The WebAssembly module under Node: the examples' bytes in, their golden
// reports out byte for byte; 8-bit device text kept byte for byte; the
// record run; runs that stop; a JavaScript string refused; the merge of
// several readouts, and the merged timeline's summary, plot and page.
//
//   KLREPORT_WEB_DIST=build-web/dist node --test tests/web/
'use strict';

const assert = require('assert/strict');
const path = require('path');
const { test, before } = require('node:test');
const {
  repo, exampleNames, example, eightBit, stopsAtLine32, clockBack, clockUnset, madeReadout, pulsesOf, rowTime,
} = require('./fixtures');

const dist = path.resolve(repo, process.env.KLREPORT_WEB_DIST || 'build-web/dist');
let klreport;
before(async () => {
  klreport = await require(path.join(dist, 'klreport.js'))();
});

const bytesOf = (buffer) => new Uint8Array(buffer);
const same = (actual, expected, what) => {
  assert.ok(Buffer.from(actual).equals(expected), `${what}: ${Buffer.from(actual).length} bytes, expected ${expected.length}`);
};

// The golden file of each format the module must reproduce.
const goldens = [
  ['CSV', '.csv'],
  ['TEXT', '.report.txt'],
  ['JSON', '.jsonl'],
  ['SUMMARY', '.summary.txt'],
  ['SVG', '.svg'],
  ['HTML', '.html'],
  ['ROWS', '.rows.csv'],
];

for (const name of exampleNames()) {
  test(`${name}: every golden report byte for byte`, () => {
    const transcript = bytesOf(example(name));
    for (const [format, ext] of goldens) {
      const run = klreport.report(transcript, klreport.FORMAT[format]);
      same(run.bytes, example(name, ext), `${name}${ext}`);
      assert.equal(run.code, 0);
    }
  });

  test(`${name}: the pre-check's counts and the record run's rows`, () => {
    const transcript = bytesOf(example(name));
    const check = klreport.report(transcript, klreport.FORMAT.PRECHECK);
    const expected = `result: ${check.code}\nrows: ${check.rows}\ninterval: ${check.interval}\n`;
    assert.equal(example(name, '.check.txt').toString('latin1'), expected);

    const read = klreport.read(transcript);
    assert.equal(read.code, 0);
    assert.equal(read.rows, check.rows);
    // A CSV data row is one with a pulse count.
    const csvRows = example(name, '.csv').toString('latin1').split('\r\n').slice(1)
      .filter((line) => line.split(';')[2] !== undefined && line.split(';')[2] !== '');
    assert.equal(read.columns.count, csvRows.length);
    const withRate = read.columns.hasRate.reduce((n, h) => n + h, 0);
    assert.equal(withRate, check.rows);
    assert.equal(read.columns.pulses[0], Number(csvRows[0].split(';')[2]));
    assert.equal(read.columns.pulses[read.columns.count - 1], Number(csvRows[csvRows.length - 1].split(';')[2]));
  });
}

test('8-bit device text comes back byte for byte', () => {
  const transcript = bytesOf(eightBit.transcript());
  const text = klreport.report(transcript, klreport.FORMAT.TEXT);
  same(text.bytes, eightBit.apply(example('fw709-two-sets', '.report.txt')), 'text report');
  same(klreport.report(transcript, klreport.FORMAT.CSV).bytes, example('fw709-two-sets', '.csv'), 'CSV report');

  const read = klreport.read(transcript);
  const HW_INFO = 9;
  const STATUS = 10;
  same(read.device[HW_INFO], eightBit.replacements[0][1], 'hardware information record');
  same(read.device[STATUS], eightBit.replacements[1][1], 'status record');
  assert.equal(klreport.latin1(read.device[HW_INFO]), 'CPU/HW r\u00e9v 3.2 \u0080\u009f\u00ff');
  assert.equal(klreport.latin1(read.device[STATUS]), 'Akku 3.91V 21\u00b0C');

  // JSON Lines are UTF-8, each byte read as its Latin-1 character.
  const json = klreport.report(transcript, klreport.FORMAT.JSON);
  const device = JSON.parse(new TextDecoder('utf-8', { fatal: true }).decode(json.bytes).split('\n')[0]);
  assert.equal(device.hw_info, 'CPU/HW r\u00e9v 3.2 \u0080\u009f\u00ff');
  assert.equal(device.status, 'Akku 3.91V 21\u00b0C');
});

test('a run that stops: code, line, message and the rows before it', () => {
  const transcript = bytesOf(stopsAtLine32.transcript());
  for (const format of ['CSV', 'TEXT']) {
    const run = klreport.report(transcript, klreport.FORMAT[format]);
    assert.equal(run.code, 1);
    assert.equal(run.line, stopsAtLine32.line);
    assert.equal(run.message, stopsAtLine32.message);
    assert.ok(klreport.latin1(run.bytes).endsWith(`Error: ${stopsAtLine32.message}\r\n`));
  }
  const read = klreport.read(transcript);
  assert.deepEqual([read.code, read.line, read.rows], [1, stopsAtLine32.line, stopsAtLine32.rows]);
  assert.equal(read.columns.count, stopsAtLine32.rows);
});

test('limits and refusals', () => {
  const overflow = klreport.report(bytesOf(Buffer.alloc(2486, 0x0a)), klreport.FORMAT.CSV);
  assert.deepEqual([overflow.code, overflow.line], [2, 2486]);
  assert.equal(klreport.latin1(overflow.bytes), 'ERROR: Input buffer Row overflow\r\n');

  const empty = klreport.report(new Uint8Array(0), klreport.FORMAT.TEXT);
  assert.equal(empty.code, 1);
  assert.equal(empty.line, 0);

  assert.throws(() => klreport.report('v\r\nVersion 7.09', klreport.FORMAT.CSV), TypeError);
});

test('a run after a longer one is that run alone', () => {
  klreport.report(bytesOf(example('fw709-two-sets')), klreport.FORMAT.TEXT);
  klreport.read(bytesOf(example('fw709-two-sets')));
  same(klreport.report(bytesOf(example('fw650-dumpline6')), klreport.FORMAT.CSV).bytes,
    example('fw650-dumpline6', '.csv'), 'CSV after a text report');
  const read = klreport.read(bytesOf(example('fw650-dumpline6')));
  assert.equal(read.columns.count, klreport.read(bytesOf(example('fw650-dumpline6'))).columns.count);
  assert.ok(read.columns.count < klreport.read(bytesOf(example('fw709-two-sets'))).columns.count);
});

// Every value that is not one of FORMAT's, and the error a JavaScript user
// expects for it: a TypeError for what is not a number, a RangeError for a
// number that is no format. Each would otherwise reach the library as some
// format (0, CSV, after a failed conversion; 16 for 2**32+16).
const badFormats = [
  ['a format name', 'json', TypeError],
  ['a string number', '16', TypeError],
  ['a misspelt name', undefined, TypeError],
  ['null', null, TypeError],
  ['a boolean', true, TypeError],
  ['a boxed number', Object(16), TypeError],
  ['a BigInt', 16n, TypeError],
  ['a format name array', ['JSON'], TypeError],
  ['a format past 2^32', 2 ** 32 + 16, RangeError],
  ['a fraction', 16.9, RangeError],
  ['NaN', NaN, RangeError],
  ['Infinity', Infinity, RangeError],
  ['a negative number', -1, RangeError],
  ['the unused code between TEXT and PRECHECK', 2, RangeError],
  ['the format after the last', 21, RangeError],
];

for (const [what, format, error] of badFormats) {
  test(`a bad format is refused: ${what}`, () => {
    const transcript = bytesOf(example('fw709-two-sets'));
    assert.throws(() => klreport.report(transcript, format), (e) => {
      assert.ok(e instanceof error, `${e.constructor.name}: ${e.message}`);
      for (const [name, value] of Object.entries(klreport.FORMAT)) assert.ok(e.message.includes(`${name} (${value})`), e.message);
      return true;
    });
  });
}

test('the formats cannot be changed, and each of them is taken', () => {
  assert.ok(Object.isFrozen(klreport.FORMAT));
  assert.equal(klreport.FORMAT.Json, undefined);
  const transcript = bytesOf(example('fw650-dumpline6'));
  for (const format of Object.values(klreport.FORMAT)) assert.equal(klreport.report(transcript, format).code, 0);
});

// The part of a transcript the library decides on, as the command reads it:
// up to and with the first NUL, up to the character after the last line or after a
// full line, each run of CRs cut to its first CR.
const lf = (n) => '\n'.repeat(n);
const a = (n) => 'a'.repeat(n);
const deciding = [
  ['nothing', '', ''],
  ['a transcript as it is', 'v\r\nVersion 7.09\r\n', 'v\r\nVersion 7.09\r\n'],
  ['a last line without LF', 'v\r\nVers', 'v\r\nVers'],
  ['up to the first NUL, and the NUL', 'ab\r\ncd\0ef\ngh', 'ab\r\ncd\0'],
  ['a NUL first, which is no empty file', '\0v\r\n', '\0'],
  ['a run of CRs cut to its first', 'a\r\r\r\nb\r\r', 'a\r\nb\r'],
  ['CRs inside a line', '\r\ra\r\rb\n', '\ra\rb\n'],
  ['a long run of CRs', 'ab' + '\r'.repeat(41) + 'c\n', 'ab\rc\n'],
  ['the last line and no more', lf(2485), lf(2485)],
  ['the character after the last line', lf(2485) + 'xyz', lf(2485) + 'x'],
  ['a CR after the last line', lf(2485) + '\r\r\n', lf(2485) + '\r'],
  ['a NUL after the last line', lf(2485) + '\0x', lf(2485) + '\0'],
  ['a full line', a(122) + '\r\nb', a(122) + '\r\nb'],
  ['the LF after a line too long', a(123) + '\nb', a(123) + '\n'],
  ['the CR after a line too long', a(123) + '\r\r\nb', a(123) + '\r'],
  ['a line too long, to the end', 'v\n' + a(123), 'v\n' + a(123)],
  ['the character after a line too long', 'v\n' + a(200), 'v\n' + a(124)],
  ['a CR after each character', 'a\r'.repeat(130), 'a\r'.repeat(123)],
];

test('the deciding part of a transcript, whole and in chunks of every size', () => {
  for (const [what, input, expected] of deciding) {
    const bytes = bytesOf(Buffer.from(input, 'latin1'));
    assert.equal(Buffer.from(klreport.decidingPart(bytes)).toString('latin1'), expected, what);
  }
});

test('the deciding part, read from a file a chunk at a time', { timeout: 20000 }, async () => {
  const input = Buffer.from('v\r\n' + '\r'.repeat(5000) + 'x\r\n\0rest', 'latin1');
  for (const size of [1, 2, 3, 7, 4096]) {
    const chunks = [];
    for (let i = 0; i < input.length; i += size) chunks.push(input.subarray(i, i + size));
    // A stream of these chunks (views at any offset of one buffer), and
    // after them more without end: only the part up to the NUL is needed.
    let asked = 0;
    const file = {
      size: 1e12,
      stream: () => new ReadableStream({
        pull(controller) {
          controller.enqueue(asked < chunks.length ? chunks[asked] : new Uint8Array(size).fill(0x61));
          ++asked;
        },
      }),
    };
    const read = await klreport.readTranscript(file);
    assert.equal(Buffer.from(read).toString('latin1'), 'v\r\n\rx\r\n\0', `chunks of ${size}`);
  }
  const small = await klreport.readTranscript(new Blob([example('fw650-dumpline6')]));
  same(small, example('fw650-dumpline6'), 'a file no larger than the part');
});

// The library's own reports of each input are those of its deciding part.
test('the deciding part gives the runs of the whole', () => {
  for (const [what, input] of deciding) {
    const bytes = bytesOf(Buffer.from(input, 'latin1'));
    const part = klreport.decidingPart(bytes);
    for (const format of ['CSV', 'TEXT', 'JSON']) {
      const whole = klreport.report(bytes, klreport.FORMAT[format]);
      const decided = klreport.report(part, klreport.FORMAT[format]);
      assert.deepEqual({ ...decided, bytes: null }, { ...whole, bytes: null }, `${what}, ${format}`);
      same(decided.bytes, whole.bytes, `${what}, ${format}`);
    }
  }
});

// Inputs just past the largest part a run can need (2485 lines of 122
// characters with a CR before each and after the last, and the character
// after them), which goes into the module whole.
const PAST = 2485 * 246 + 2;
const withCrsInLine = (name, crs) => {
  const transcript = example(name);
  const at = transcript.indexOf('\r\n', transcript.indexOf('\n') + 1);
  return Buffer.concat([transcript.subarray(0, at), Buffer.alloc(crs, 0x0d), transcript.subarray(at)]);
};
const large = [
  ['many LFs', () => Buffer.alloc(PAST, 0x0a), { code: 2, line: 2486, message: 'ERROR: Input buffer Row overflow' }],
  ['a long line', () => Buffer.concat([Buffer.from('v\r\n'), Buffer.alloc(PAST, 0x41)]),
    { code: 3, line: 2, message: 'ERROR: Input buffer Col overflow' }],
  ['a run of CRs in a line', () => withCrsInLine('fw709-two-sets', PAST), { code: 0, golden: 'fw709-two-sets' }],
  ['a transcript, a NUL and more', () => Buffer.concat([example('fw650-dumpline6'), Buffer.alloc(PAST, 0)]),
    { code: 0, golden: 'fw650-dumpline6' }],
];

for (const [what, make, expected] of large) {
  test(`a large input: ${what}`, () => {
    const transcript = bytesOf(make());
    assert.ok(klreport.decidingPart(transcript).length < PAST);
    for (const [format, ext] of goldens) {
      const run = klreport.report(transcript, klreport.FORMAT[format]);
      assert.equal(run.code, expected.code, format);
      if (expected.golden) same(run.bytes, example(expected.golden, ext), `${what}, ${format}`);
      else assert.deepEqual([run.line, run.message], [expected.line, expected.message], format);
    }
    const read = klreport.read(transcript);
    assert.equal(read.code, expected.code);
  });
}

// The clock anomalies in the result of every format and in the record run:
// the count of each kind, the first of each, and an item directly before
// each row concerned. The second timestamp of clockBack lies 2910 s before
// the end of row 147's predecessor; clockUnset has 151 rows before its
// first timestamp, dated from 1970-01-01.
const anomalies = [
  ['the clock goes back', () => clockBack.transcript(), {
    clockBackwards: 1, clockUnset: 0, logRows: 189,
    firstClockBackwards: { kind: 1, row: 147, time: Date.parse('2026-12-20T18:20:00Z') / 1000, seconds: 2910 },
    firstClockUnset: null, rows: [147],
  }],
  ['the clock was never set', () => clockUnset.transcript(), {
    clockBackwards: 0, clockUnset: 151, logRows: 193, firstClockBackwards: null,
    firstClockUnset: { kind: 2, row: 0, time: 300, seconds: 0 }, rows: Array.from({ length: 151 }, (_, i) => i),
  }],
  ['a log without anomalies', () => example('fw709-two-sets'), {
    clockBackwards: 0, clockUnset: 0, logRows: 189, firstClockBackwards: null, firstClockUnset: null, rows: [],
  }],
];

for (const [what, transcript, expected] of anomalies) {
  test(`clock anomalies: ${what}`, () => {
    const bytes = bytesOf(transcript());
    const { rows, ...fields } = expected;
    for (const format of ['CSV', 'TEXT', 'JSON']) {
      const run = klreport.report(bytes, klreport.FORMAT[format]);
      assert.equal(run.code, 0);
      for (const [field, value] of Object.entries(fields)) assert.deepEqual(run[field], value, `${format} ${field}`);
    }
    const read = klreport.read(bytes);
    const items = read.items.filter((item) => item.kind === 'anomaly');
    assert.deepEqual(items.map((item) => item.row), rows);
    // Each directly before its row (as many rows before it as its index),
    // with that row's end time.
    for (const item of items) assert.equal(item.time, read.columns.time[item.row]);
    const first = items[0];
    const expectedFirst = fields.firstClockBackwards || fields.firstClockUnset;
    if (first) {
      assert.deepEqual({ kind: first.anomaly, row: first.row, time: first.time, seconds: first.seconds }, expectedFirst);
    }
  });
}

// Where a run stopped, for what is not a transcript and for what the
// library reads no further: in every format's result and the record run's.
const stops = [
  ['an empty file', () => Buffer.alloc(0), 'EMPTY'],
  ['a CSV report fed back', () => example('fw709-two-sets', '.csv'), 'NOT_TRANSCRIPT'],
  ['a binary file that starts with a NUL', () => Buffer.concat([Buffer.alloc(1), Buffer.alloc(PAST, 0x41)]),
    'NOT_TRANSCRIPT'],
  ['too many lines', () => Buffer.alloc(PAST, 0x0a), 'ROW_OVERFLOW'],
  ['a dump that stops at a record', () => stopsAtLine32.transcript(), 'LOG_RECORD'],
  ['a whole transcript', () => example('fw709-two-sets'), 'NONE'],
];

for (const [what, transcript, stop] of stops) {
  test(`where the run stopped: ${what}`, () => {
    const bytes = bytesOf(transcript());
    for (const format of Object.values(klreport.FORMAT)) assert.equal(klreport.report(bytes, format).stop, klreport.STOP[stop]);
    assert.equal(klreport.read(bytes).stop, klreport.STOP[stop]);
  });
}

// ---- the merge of several readouts ---------------------------------------

// Readouts of detector 012345, rows [first, first + count) of the fixture's
// sequence, ordered by their dump dates: C before A before B.
const made = {
  A: { first: 0, count: 10, date: '24.12.2026' },
  B: { first: 5, count: 10, date: '25.12.2026' },
  C: { first: 3, count: 3, date: '23.12.2026' },
};
const transcriptOf = (name, changes = {}) => bytesOf(madeReadout({ ...made[name], ...changes }));
const range = (from, to) => Array.from({ length: to - from }, (_, i) => from + i);

// Merges the named readouts in the order given; the readouts of the one
// device then go by name, so that two orders of import compare.
function mergeNamed(names, changes = {}) {
  const { ids, devices } = klreport.merge(names.map((n) => transcriptOf(n, changes[n])));
  assert.equal(devices.length, 1);
  const nameOf = new Map(ids.map((id, i) => [id, names[i]]));
  const [d] = devices;
  const rows = d.rows.map((r) => ({ ...r, firstReadout: nameOf.get(r.firstReadout), latestReadout: nameOf.get(r.latestReadout),
    holders: d.holders(r).map((id) => nameOf.get(id)) }));
  const readouts = Object.fromEntries(d.readouts.map((r) => [nameOf.get(r.id), r]));
  return { device: d, rows, readouts, conflicts: d.conflicts.map((c) => ({ ...c, readout: nameOf.get(c.readout) })) };
}

test('two overlapping readouts of one device: the union of their rows, each once, in either order', () => {
  const merged = [['A', 'B'], ['B', 'A']].map((names) => mergeNamed(names));
  for (const { device, rows } of merged) {
    assert.equal(device.name, '012345');
    assert.deepEqual(rows.map((r) => r.time), range(0, 15).map(rowTime));
    assert.deepEqual(rows.map((r) => r.pulses), range(0, 15).map(pulsesOf));
    assert.ok(rows.every((r) => !r.conflict && r.ordinal === 0 && r.interval === 60 && r.usvH > 0));
    assert.deepEqual(device.conflicts, []);
  }
  // The later readout shows its value, the earlier brought it first,
  // whichever came in first.
  assert.deepEqual(merged[0].rows, merged[1].rows);
  assert.deepEqual(range(5, 10).map((i) => [merged[0].rows[i].firstReadout, merged[0].rows[i].latestReadout]),
    range(5, 10).map(() => ['A', 'B']));
  // What each brought depends on the order: the second of them knew 5 rows.
  assert.deepEqual([merged[0].readouts.B.rowsNew, merged[0].readouts.B.rowsKnown], [5, 5]);
  assert.deepEqual([merged[1].readouts.A.rowsNew, merged[1].readouts.A.rowsKnown], [5, 5]);
  // The merged rows hold the rates each readout decodes alone.
  const alone = klreport.read(transcriptOf('B')).columns;
  assert.deepEqual(merged[0].rows.slice(5).map((r) => r.usvH), Array.from(alone.usvH));
});

// The readouts that hold a row: the first that brought it (in the readouts'
// own order), then those whose span covers it.
const holders = [
  [1, ['A']],
  [4, ['C', 'A']],
  [5, ['C', 'A', 'B']],
  [7, ['A', 'B']],
  [12, ['B']],
];

test('the readouts that hold a row', () => {
  for (const names of [['A', 'B', 'C'], ['C', 'B', 'A'], ['B', 'C', 'A']]) {
    const { rows } = mergeNamed(names);
    assert.equal(rows.length, 15);
    for (const [row, expected] of holders) {
      const r = rows.find((x) => x.time === rowTime(row));
      assert.equal(r.firstReadout, expected[0], `row ${row}, merged as ${names}`);
      assert.deepEqual([r.holders[0], ...r.holders.slice(1).sort()], [expected[0], ...expected.slice(1).sort()],
        `row ${row}, merged as ${names}`);
    }
  }
});

// B with another pulse count in row 7: a conflict, marked, with both sides;
// the row shows the value of the later readout by dump date.
const conflicts = [
  ['B dumped after A', '25.12.2026', 99, 'B'],
  ['B dumped before A', '22.12.2026', pulsesOf(7), 'A'],
];

for (const [what, date, shown, latest] of conflicts) {
  test(`a conflict: ${what}`, () => {
    for (const names of [['A', 'B'], ['B', 'A']]) {
      const { rows, readouts, conflicts: sides } = mergeNamed(names, { B: { date, changed: { 7: 99 } } });
      assert.equal(rows.length, 15);
      assert.deepEqual(rows.filter((r) => r.conflict).map((r) => r.time), [rowTime(7)]);
      const row7 = rows[7];
      assert.deepEqual([row7.pulses, row7.latestReadout], [shown, latest]);
      assert.deepEqual(sides.map((c) => [c.time, c.readout, c.pulses, c.interval]).sort(),
        [[rowTime(7), 'A', pulsesOf(7), 60], [rowTime(7), 'B', 99, 60]]);
      assert.equal(readouts.A.rowsConflicting + readouts.B.rowsConflicting, 1);
    }
  });
}

test('readouts of two devices are merged apart', () => {
  const { ids, devices } = klreport.merge([transcriptOf('A'), transcriptOf('B', { sn: '054321' })]);
  assert.deepEqual(devices.map((d) => d.name), ['012345', '054321']);
  assert.deepEqual(devices.map((d) => d.readouts.map((r) => r.id)), [[ids[0]], [ids[1]]]);
  assert.deepEqual(devices[0].rows.map((r) => r.time), range(0, 10).map(rowTime));
  assert.deepEqual(devices[1].rows.map((r) => r.time), range(5, 15).map(rowTime));
});

test('the same transcript twice, and a file that holds no readout', () => {
  const { ids, devices } = klreport.merge([transcriptOf('A'), transcriptOf('A'), bytesOf(Buffer.alloc(0))]);
  assert.ok(ids[0] > 0);
  assert.deepEqual(ids, [ids[0], ids[0], 0]);
  assert.equal(devices.length, 1);
  assert.equal(devices[0].rows.length, 10);
  assert.deepEqual(devices[0].readouts.map((r) => [r.rowsNew, r.rowsKnown]), [[10, 0]]);
});

// ---- the merged timeline's reports ----------------------------------------

// The summary is 8-bit text like the device's; the plot and the page are UTF-8.
const textOf = (report, format = 'HTML') => Buffer.from(report.bytes).toString(format === 'SUMMARY' ? 'latin1' : 'utf8');
const BAD_ARGUMENT = 5; // klreport_code

// A, B (row 7 given another pulse count) and C merged under their file
// names: what each of the library's formats says of the union, its
// readouts and its conflict.
const mergedReports = [
  ['SUMMARY', (t) => [t.match(/^Rows {7}: (\d+),/m)?.[1], t.match(/^Readouts {3}: (.*)$/m)?.[1],
    t.match(/^Conflicts {2}: (\d+) row/m)?.[1]], ['15', '3 merged: A.txt, B.txt, C.txt', '1']],
  ['SVG', (t) => [t.match(/· (\d+) rows · merged from (\d+) readouts, (\d+) conflict/)?.slice(1)], [['15', '3', '1']]],
  ['HTML', (t) => [(t.match(/<tr class="r[ "]/g) || []).length, t.match(/<b>Merged from 3 readouts<\/b>: (.*?)\. <b>/)?.[1],
    [...t.matchAll(/<tr class="r cf"[^>]*><td>([^<]*)/g)].map((m) => m[1])],
  [15, 'A.txt, B.txt, C.txt', [new Date(rowTime(7) * 1000).toISOString().slice(11, 19)]]],
];

for (const [format, facts, expected] of mergedReports) {
  test(`the merged timeline as ${format}: the union's rows, its readouts named, its conflict marked`, () => {
    const names = ['A', 'B', 'C'];
    const { devices } = klreport.merge(names.map((n) => transcriptOf(n, n === 'B' ? { changed: { 7: 99 } } : {})),
      names.map((n) => `${n}.txt`));
    const report = devices[0].report(klreport.FORMAT[format]);
    assert.equal(report.code, 0);
    assert.deepEqual(facts(textOf(report, format)), expected);
  });
}

test('the merged timeline: the same page in any order of merge, a readout without a name by its short hash', () => {
  const pageOf = (names) => textOf(klreport.merge(names.map((n) => transcriptOf(n))).devices[0].report(klreport.FORMAT.HTML));
  const page = pageOf(['A', 'B']);
  const hashes = page.match(/<b>Merged from 2 readouts<\/b>: ([0-9a-f]{12}), ([0-9a-f]{12})\./);
  assert.ok(hashes, 'the readouts named by their hashes');
  // Merged the other way, the readouts come in the other order of ids:
  // the names swap places and nothing else changes.
  assert.equal(pageOf(['B', 'A']), page.replace(`${hashes[1]}, ${hashes[2]}`, `${hashes[2]}, ${hashes[1]}`));
  // A character beyond the page's 8-bit text becomes a "?".
  const { devices } = klreport.merge([transcriptOf('A'), transcriptOf('B')], ['Ä.txt', 'B€.txt']);
  assert.match(textOf(devices[0].report(klreport.FORMAT.SUMMARY), 'SUMMARY'), /^Readouts {3}: 2 merged: Ä\.txt, B\?\.txt$/m);
});

test('the merged timeline refuses a report of another kind and a merge that was replaced', () => {
  const { devices } = klreport.merge([transcriptOf('A'), transcriptOf('B')]);
  assert.equal(devices[0].report(klreport.FORMAT.CSV).code, BAD_ARGUMENT);
  assert.throws(() => devices[0].report(99), RangeError);
  klreport.merge([transcriptOf('C'), transcriptOf('B')]);
  assert.throws(() => devices[0].report(klreport.FORMAT.HTML), /replaced by a later merge/);
});
