// The WebAssembly module under Node: the examples' bytes in, their golden
// reports out byte for byte; 8-bit device text kept byte for byte; the
// record run; runs that stop; a JavaScript string refused.
//
//   KLREPORT_WEB_DIST=build-web/dist node --test tests/web/
'use strict';

const assert = require('assert/strict');
const path = require('path');
const { test, before } = require('node:test');
const { repo, exampleNames, example, eightBit, stopsAtLine32 } = require('./fixtures');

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

  const unknown = klreport.report(bytesOf(example('fw709-two-sets')), 2);
  assert.equal(unknown.code, 5);
  assert.equal(unknown.bytes.length, 0);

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
