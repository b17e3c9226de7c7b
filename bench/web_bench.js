// The WebAssembly module under node against the native build of the same
// binding (klreport_web_bench), on the maximal transcript: each format and
// the record run, the best single run on either side, and the ratio. The
// two sides take turns, ROUNDS times, so that both meet the machine's quiet
// moments as well as its busy ones.
//
// Node first runs the module in code of its baseline compiler and replaces
// a function by optimised code only once it has run a while, compiled on a
// background thread; pinned to one core, that thread waits for the runs, and
// the first few dozen runs of a format may still take half as long again.
// Every format therefore runs WARM_UP times before the first round.
//
//   node bench/web_bench.js DIST TRANSCRIPT NATIVE_BENCH [ROUNDS]
//
// "module" is the module's own call (the transcript already in its memory,
// the report left there); "page" is what the page pays for it through
// web/api.js: the bytes copied in, the run, the report copied out as a
// Uint8Array (the record run: its columns and items made into JavaScript
// arrays).
'use strict';

const fs = require('fs');
const path = require('path');
const { execFileSync } = require('child_process');

const [dist, transcriptFile, nativeBench, roundsText = '5'] = process.argv.slice(2);
const ROUNDS = Number(roundsText);
const RUNS = 50;
const WARM_UP = 60;

function best(run) {
  for (let i = 0; i < 5; ++i) run();
  let fastest = Infinity;
  for (let i = 0; i < RUNS; ++i) {
    const started = process.hrtime.bigint();
    run();
    fastest = Math.min(fastest, Number(process.hrtime.bigint() - started) / 1e6);
  }
  return fastest;
}

function lower(into, key, ms) {
  into[key] = Math.min(into[key] ?? Infinity, ms);
}

function nativeRound(native) {
  const out = execFileSync(nativeBench, ['--benchmark_format=json'],
    { stdio: ['ignore', 'pipe', 'ignore'], maxBuffer: 1 << 24 });
  for (const b of JSON.parse(out.toString('utf8')).benchmarks) {
    if (b.run_type !== 'iteration') continue;
    // One run a repetition: "BM_WebRead/iterations:1/repeats:50" is BM_WebRead.
    lower(native, b.run_name.split('/iterations:')[0], b.real_time * { ns: 1e-6, us: 1e-3, ms: 1, s: 1e3 }[b.time_unit]);
  }
}

require(path.resolve(dist, 'klreport.js'))().then((klreport) => {
  const transcript = new Uint8Array(fs.readFileSync(transcriptFile));
  const input = () => klreport.HEAPU8.set(transcript, klreport._klw_input(transcript.length));
  const formats = Object.entries(klreport.FORMAT).filter(([name]) => name !== 'PRECHECK');
  const native = {};
  const module = {};
  const page = {};
  for (const [, format] of formats) {
    input();
    for (let i = 0; i < WARM_UP; ++i) klreport._klw_report(transcript.length, format, 0);
  }
  input();
  for (let i = 0; i < WARM_UP; ++i) klreport._klw_read(transcript.length);
  for (let round = 0; round < ROUNDS; ++round) {
    nativeRound(native);
    for (const [name, format] of formats) {
      input();
      lower(module, name, best(() => klreport._klw_report(transcript.length, format, 0)));
      lower(page, name, best(() => klreport.report(transcript, format)));
    }
    input();
    lower(module, 'records', best(() => klreport._klw_read(transcript.length)));
    lower(page, 'records', best(() => klreport.read(transcript)));
  }

  const rows = formats.map(([name, format]) =>
    [name, klreport.report(transcript, format).bytes.length, native[`BM_WebReport/format:${format}`]]);
  rows.push(['records', klreport.read(transcript).columns.count, native.BM_WebRead]);
  const pad = (s, n) => String(s).padStart(n);
  console.log(`maximal transcript: ${transcript.length} bytes; node ${process.version}; ` +
    `best single run of ${ROUNDS} rounds of ${RUNS} runs on either side`);
  console.log(`${'format'.padEnd(8)} ${pad('output', 9)} ${pad('native ms', 10)} ${pad('module ms', 10)} ` +
    `${pad('ratio', 6)} ${pad('page ms', 8)} ${pad('ratio', 6)}`);
  for (const [name, bytes, n] of rows) {
    const m = module[name];
    const p = page[name];
    console.log(`${name.padEnd(8)} ${pad(bytes, 9)} ${pad(n.toFixed(3), 10)} ${pad(m.toFixed(3), 10)} ` +
      `${pad((m / n).toFixed(2), 6)} ${pad(p.toFixed(3), 8)} ${pad((p / n).toFixed(2), 6)}`);
  }
});
