// Transcripts for the module and page tests, made from the bundled examples
// by replacing a few bytes, so that each differs from its example in one
// known way and its reports are the example's with the same replacement.
'use strict';

const fs = require('fs');
const path = require('path');

const repo = path.resolve(__dirname, '..', '..');
const examplesDir = path.join(repo, 'examples');

function exampleNames() {
  return fs.readdirSync(examplesDir)
    .filter((f) => /^fw.*\.txt$/.test(f) && !/\.(report|check|summary)\.txt$/.test(f))
    .map((f) => f.slice(0, -'.txt'.length))
    .sort();
}

function example(name, ext = '.txt') {
  return fs.readFileSync(path.join(examplesDir, name + ext));
}

// `bytes` with the one occurrence of `from` replaced by `to` (both Buffers).
function replaceOnce(bytes, from, to) {
  const at = bytes.indexOf(from);
  if (at < 0 || bytes.indexOf(from, at + 1) >= 0) throw new Error(`not exactly one ${from.toString('latin1')}`);
  return Buffer.concat([bytes.subarray(0, at), to, bytes.subarray(at + from.length)]);
}

const latin1 = (text) => Buffer.from(text, 'latin1');

// fw709-two-sets with 8-bit device texts: "é" and the C1 controls 0x80 and
// 0x9F (which a Windows-1252 decoder would turn into other characters) in
// the hardware information, "°" in the status.
const eightBit = {
  replacements: [
    [latin1('CPU/HW rev 3.2'), latin1('CPU/HW r\xe9v 3.2 \x80\x9f\xff')],
    [latin1('Akku 3.91V 21C'), latin1('Akku 3.91V 21\xb0C')],
  ],
  apply(bytes) {
    return this.replacements.reduce((b, [from, to]) => replaceOnce(b, from, to), bytes);
  },
  transcript() {
    return this.apply(example('fw709-two-sets'));
  },
};

// fw709-two-sets with the calibration-set change (0xF5 0xEA) of dump line 32 made an
// unknown event code (0xF5 0x7F) and the line's checksum mended: 146 rows
// are decoded, then the analysis stops at line 32.
const stopsAtLine32 = {
  line: 32,
  rows: 146,
  message: 'parse_prot: unknown event code: 7f',
  transcript() {
    return replaceOnce(example('fw709-two-sets'), latin1('F5EAF5EE124F'), latin1('F57FF5EE12E4'));
  },
};

// fw709-two-sets with the checksum of dump line 32 made wrong: the dump
// fails there, so nothing of the log is decoded, but the 31 lines before it
// verified and salvaging decodes them.
const garbledAtLine32 = {
  line: 32,
  transcript() {
    return replaceOnce(example('fw709-two-sets'), latin1('F5EAF5EE124F'), latin1('F5EAF5EE1250'));
  },
};

// `bytes` with `from` replaced by `to` (hex digits of log bytes) in the one
// dump line that holds `from`, and that line's checksum (its last byte, the
// sum of its bytes) mended.
function replaceInDumpLine(bytes, from, to) {
  const text = bytes.toString('latin1');
  const at = text.indexOf(from);
  const start = text.lastIndexOf('\n', at) + 1;
  const end = text.indexOf('\r', at);
  const line = text.slice(start, end);
  const sum = (hex) => (hex.match(/../g) || []).reduce((n, b) => n + parseInt(b, 16), 0);
  const changed = line.slice(0, at - start) + to + line.slice(at - start + from.length, -2);
  const checksum = (parseInt(line.slice(-2), 16) + sum(to) - sum(from) + 256 * 256) % 256;
  const mended = changed + checksum.toString(16).toUpperCase().padStart(2, '0');
  return replaceOnce(bytes, latin1(line), latin1(mended));
}

// fw709-two-sets with its second timestamp set an hour back, to 17:20 on
// 2026-12-20: the rows after it start before the row before them ended.
const clockBack = {
  transcript() {
    return replaceInDumpLine(example('fw709-two-sets'), 'F5ED002018201226', 'F5ED002017201226');
  },
};

// fw709-two-sets with its first timestamp and the interval after it made
// the interval and four data rows (16 pulses each): these and the rows after
// them, up to the next timestamp, come before any timestamp of the log.
const clockUnset = {
  transcript() {
    return replaceInDumpLine(example('fw709-two-sets'), 'F5ED301509201226F509', 'F5090010001000100010');
  },
};

// Readouts of one detector made to order, for the merge: a log of firmware
// 7.09 that starts with a timestamp and holds 1-minute rows of a fixed
// sequence of pulse counts, so that two readouts hold the same row exactly
// where they overlap. Row i of the sequence ends at LOG_START + 60 (i + 1).
const LOG_START = Date.UTC(2026, 11, 20, 9, 15, 30) / 1000;
const pulsesOf = (row) => 20 + ((row * 7) % 13);
const bcd = (v) => ((Math.floor(v / 10) << 4) | (v % 10));
const hex2 = (b) => b.toString(16).toUpperCase().padStart(2, '0');

function timestampAt(minutes) {
  const t = new Date((LOG_START + minutes * 60) * 1000);
  return [0xf5, 0xed, t.getUTCSeconds(), t.getUTCMinutes(), t.getUTCHours(), t.getUTCDate(), t.getUTCMonth() + 1,
    t.getUTCFullYear() % 100].map((v, i) => (i < 2 ? v : bcd(v)));
}

// 32 log bytes a line, padded with 0xFF, each line ended by its checksum.
function dumpLines(log) {
  const lines = [];
  for (let at = 0; at < log.length; at += 32) {
    const bytes = Array.from({ length: 32 }, (_, k) => (at + k < log.length ? log[at + k] : 0xff));
    lines.push(bytes.map(hex2).join('') + hex2(bytes.reduce((a, b) => a + b, 0) % 256));
  }
  return lines;
}

// Rows [first, first + count) of the sequence, dumped on `date` by the
// detector `sn`; `changed` gives rows other pulse counts.
function madeReadout({ sn = '012345', date = '24.12.2026', first = 0, count = 10, changed = {} } = {}) {
  const log = [0xf5, 0x0b, ...timestampAt(first)];
  for (let row = first; row < first + count; ++row) {
    const pulses = changed[row] ?? pulsesOf(row);
    log.push((pulses >> 8) & 0x07, pulses & 0xff);
  }
  const cdi = (gain) => `FFFFFFFF00000020${hex2(gain)}00`;
  const lines = ['v', `Version 7.09CA05 ${sn} ${Math.max(7, log.length).toString(16).toUpperCase()} ${date} 12:00:00`,
    'h', 'HW-Rev3', 's', 'ST 00', 'c', 'KORVA-LINTE SoftCal gueltig', 'B8 00 01 00 00', cdi(1), '00 00 01 00 00', cdi(2),
    'b', 'KORVA-LINTE Protokoll', ...dumpLines(log)];
  return Buffer.from(lines.map((line) => `${line}\r\n`).join(''), 'latin1');
}

// The end time of row `row` of the sequence.
const rowTime = (row) => LOG_START + 60 * (row + 1);

module.exports = {
  repo, exampleNames, example, eightBit, stopsAtLine32, garbledAtLine32, clockBack, clockUnset, madeReadout, pulsesOf,
  rowTime,
};
