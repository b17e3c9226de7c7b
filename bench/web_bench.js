// The WebAssembly module under node against the native build of the same
// binding (klreport_web_bench's JSON output), on the maximal transcript:
// each format and the record run, best of many runs, and the ratio.
//
//   node bench/web_bench.js DIST TRANSCRIPT NATIVE_JSON
//
// "module" is the module's own call (the transcript already in its memory,
// the report left there); "page" is what the page pays for it through
// web/api.js: the bytes copied in, the run, the report copied out as a
// Uint8Array (the record run: its columns and items made into JavaScript
// arrays).
'use strict';

const fs = require('fs');
const path = require('path');

const [dist, transcriptFile, nativeFile] = process.argv.slice(2);
const RUNS = 100;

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

function nativeTimes() {
  const times = {};
  for (const b of JSON.parse(fs.readFileSync(nativeFile, 'utf8')).benchmarks) {
    if (b.run_type !== 'iteration') continue;
    const ms = b.real_time * { ns: 1e-6, us: 1e-3, ms: 1, s: 1e3 }[b.time_unit];
    times[b.run_name] = Math.min(times[b.run_name] ?? Infinity, ms);
  }
  return times;
}

require(path.resolve(dist, 'klreport.js'))().then((klreport) => {
  const transcript = new Uint8Array(fs.readFileSync(transcriptFile));
  const native = nativeTimes();
  const input = () => {
    klreport.HEAPU8.set(transcript, klreport._klw_input(transcript.length));
  };
  const rows = [];
  for (const [name, format] of Object.entries(klreport.FORMAT)) {
    if (name === 'PRECHECK') continue;
    input();
    const module = best(() => klreport._klw_report(transcript.length, format));
    const page = best(() => klreport.report(transcript, format));
    const bytes = klreport.report(transcript, format).bytes.length;
    rows.push([name, bytes, native[`BM_WebReport/format:${format}`], module, page]);
  }
  input();
  const module = best(() => klreport._klw_read(transcript.length));
  const page = best(() => klreport.read(transcript));
  rows.push(['records', klreport.read(transcript).columns.count, native.BM_WebRead, module, page]);

  const pad = (s, n) => String(s).padStart(n);
  console.log(`maximal transcript: ${transcript.length} bytes; node ${process.version}; best of ${RUNS}`);
  console.log(`${'format'.padEnd(8)} ${pad('output', 9)} ${pad('native ms', 10)} ${pad('module ms', 10)} ${pad('ratio', 6)} ${pad('page ms', 8)} ${pad('ratio', 6)}`);
  for (const [name, bytes, n, m, p] of rows) {
    console.log(`${name.padEnd(8)} ${pad(bytes, 9)} ${pad(n.toFixed(3), 10)} ${pad(m.toFixed(3), 10)} ${pad((m / n).toFixed(2), 6)} ${pad(p.toFixed(3), 8)} ${pad((p / n).toFixed(2), 6)}`);
  }
});
