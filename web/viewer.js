// The readout viewer: each dropped or chosen transcript goes through the
// library (klreport.js) as bytes, and the page shows what its writers make:
// the JSON Lines for the device, the events and the rows, the summary as the
// library writes it, the plot as its SVG writer draws it, and the reports
// saved byte for byte. The record run gives the rows' times as numbers, to
// find the interval under the pointer.
'use strict';

(function () {
  const PAGE_ROWS = 100;
  const $ = (selector, root = document) => root.querySelector(selector);

  const DEVICE_FIELDS = [
    ['serial', 'Serial number'],
    ['firmware', 'Firmware'],
    ['tube', 'Tube of the firmware'],
    ['calibration_tube', 'Tube of the calibration'],
    ['device_type', 'Device type'],
    ['flags', 'Flags'],
    ['hw_info', 'Hardware'],
    ['status', 'Status'],
    ['dump_date', 'Dump date'],
    ['dump_time', 'Dump time'],
    ['dump_info', 'Version line', 'mono'],
    ['analyser', 'Analyser', 'mono'],
    ['valid_bytes', 'Valid log bytes'],
  ];
  const EVENT_KINDS = {
    new_timestamp: ['New timestamp', 'ts'],
    interval: ['Logging interval', 'pi'],
    oob_interval: ['Interval out of the table', 'pi'],
    dose_rate_overflow: ['Dose-rate overflow', 'ov'],
    dose_alarm: ['Dose alarm', 'da'],
    dose_rate_alarm: ['Dose-rate alarm', 'ra'],
    calibration_set: ['Calibration set', 'cds'],
    bad_data: ['Bad data', 'bad'],
  };
  const SAVES = {
    CSV: ['.csv', 'text/csv'],
    TEXT: ['.report.txt', 'text/plain'],
    JSON: ['.jsonl', 'application/x-ndjson'],
    HTML: ['.html', 'text/html'],
    SVG: ['.svg', 'image/svg+xml'],
  };
  // Summary lines already shown with the device.
  const SUMMARY_SKIPPED = new Set(['Device', 'Firmware']);

  const utf8 = new TextDecoder('utf-8');
  let klreport = null;
  const readouts = [];
  let nextId = 1;

  // ---- small helpers ------------------------------------------------------

  function element(tag, className, text) {
    const e = document.createElement(tag);
    if (className) e.className = className;
    if (text !== undefined) e.textContent = text;
    return e;
  }

  // An ISO time of the JSON Lines as the page shows it.
  function shownTime(iso) {
    return iso ? iso.replace('T', ' ').replace('Z', '') : '';
  }

  function baseName(name) {
    const dot = name.lastIndexOf('.');
    return dot > 0 ? name.slice(0, dot) : name;
  }

  function announce(text) {
    $('#status').textContent = text;
  }

  // ---- the library's output ----------------------------------------------

  function jsonLines(bytes) {
    const text = utf8.decode(bytes);
    return JSON.parse('[' + text.slice(0, text.length - 1).split('\n').join(',') + ']');
  }

  function analyse(name, bytes) {
    const json = klreport.report(bytes, klreport.FORMAT.JSON);
    const items = jsonLines(json.bytes);
    const device = items[0];
    const end = items[items.length - 1];
    const rows = [];
    const events = [];
    for (let i = 1; i < items.length - 1; ++i) {
      const item = items[i];
      if (item.type === 'row') rows.push(item);
      else events.push({ item, after: rows.length });
    }
    return {
      name,
      bytes,
      json,
      device,
      end,
      rows,
      events,
      summary: klreport.latin1(klreport.report(bytes, klreport.FORMAT.SUMMARY).bytes),
      svg: utf8.decode(klreport.report(bytes, klreport.FORMAT.SVG).bytes),
      columns: klreport.read(bytes).columns,
    };
  }

  // ---- one readout's panel -----------------------------------------------

  function fillHead(panel, r) {
    const serial = r.device.serial;
    $('.title', panel).textContent = serial ? `Readout of S/N ${serial}` : r.name;
    const badge = $('.badge', panel);
    const ok = r.end.code === 0;
    badge.className = 'badge ' + (ok ? 'ok' : 'bad');
    badge.textContent = ok ? 'complete' : stopText(r.end, r);
    const parts = [r.name];
    if (r.device.firmware) parts.push(`firmware ${r.device.firmware}`);
    const span = r.end.summary || {};
    if (span.first_time && span.last_time) parts.push(`${shownTime(span.first_time)} – ${shownTime(span.last_time)} UTC`);
    parts.push(`${r.rows.length} data rows`);
    $('.sub', panel).textContent = parts.join(' · ');
  }

  // What the page says of a file that is not a readout transcript, by the
  // result's stop kind; undefined for a transcript.
  function notTranscript(r) {
    return {
      [klreport.STOP.EMPTY]: 'it is empty',
      [klreport.STOP.NOT_TRANSCRIPT]: 'it has no "v" or "b" command line',
    }[r.json.stop];
  }

  function stopText(end, r) {
    if (notTranscript(r)) return 'not a transcript';
    switch (end.result) {
      case 'row_overflow': return 'too many lines';
      case 'col_overflow': return `line ${end.line} too long`;
      default: return end.line ? `stopped at line ${end.line}` : 'stopped';
    }
  }

  // The transcript's lines around `line` (1-based), as 8-bit text.
  function transcriptLines(bytes, line, around) {
    const lines = [];
    let start = 0;
    for (let n = 1; start <= bytes.length && n <= line + around; ++n) {
      let stop = bytes.indexOf(0x0a, start);
      if (stop < 0) stop = bytes.length;
      if (n >= line - around) {
        let text = klreport.latin1(bytes.subarray(start, stop));
        text = text.replace(/\r/g, '');
        lines.push([n, text]);
      }
      if (stop === bytes.length) break;
      start = stop + 1;
    }
    return lines;
  }

  function fillAlert(panel, r) {
    if (r.end.code === 0) return;
    const alert = $('.alert', panel);
    alert.hidden = false;
    const reason = notTranscript(r);
    if (reason) {
      // Not a log that failed: there is no log, so neither the line where
      // the analysis ended nor what it decoded says anything.
      $('.what', alert).textContent = 'Not a readout transcript';
      $('.message', alert).textContent = `${reason[0].toUpperCase()}${reason.slice(1)}.`;
      $('.message', alert).classList.add('plain');
      $('.lines', alert).hidden = true;
      $('.note', alert).hidden = true;
      return;
    }
    const what = {
      row_overflow: 'The transcript has more lines than the library reads',
      col_overflow: `Line ${r.end.line} is longer than the library reads`,
    }[r.end.result] || (r.end.line ? `The analysis stopped at line ${r.end.line}` : 'The analysis stopped');
    $('.what', alert).textContent = what;
    $('.message', alert).textContent = r.end.message || '';
    const box = $('.lines', alert);
    const context = r.end.line ? transcriptLines(r.bytes, r.end.line, 2) : [];
    box.hidden = context.length === 0;
    for (const [n, text] of context) {
      const row = element('div', n === r.end.line ? 'at' : '');
      row.append(element('span', 'n', String(n)), document.createTextNode(text));
      box.append(row);
    }
    const decoded = r.rows.length + r.events.length;
    $('.note', alert).textContent = decoded
      ? `Decoded before it: ${r.rows.length} data rows and ${r.events.length} events, shown below.`
      : 'Nothing of the log was decoded before it.';
  }

  function fillDevice(panel, r) {
    const list = $('.device dl', panel);
    for (const [field, label, style] of DEVICE_FIELDS) {
      const value = r.device[field];
      list.append(element('dt', '', label));
      const dd = value === null || value === undefined ? element('dd', 'none', 'N/A') : element('dd', style || '', String(value));
      dd.dataset.field = field;
      list.append(dd);
    }
  }

  function fillSummary(panel, r) {
    const tiles = $('.tiles', panel);
    for (const line of r.summary.split('\n')) {
      const m = /^(.*?)\s*: (.*)$/.exec(line);
      if (!m || SUMMARY_SKIPPED.has(m[1])) continue;
      const tile = element('div', 'tile');
      if (m[2].length > 30) tile.classList.add('wide');
      if (m[1] === 'Result' && r.end.code !== 0) tile.classList.add('result-bad');
      tile.append(element('div', 'k', m[1]), element('div', 'v', m[2]));
      tiles.append(tile);
    }
  }

  function eventRow(r, { item, after }) {
    const tr = document.createElement('tr');
    const [label, dot] = EVENT_KINDS[item.kind] || [item.kind, ''];
    const time = item.time || (after > 0 ? r.rows[after - 1].time : null);
    const when = element('td', item.time ? '' : 'nan', time ? shownTime(time) : '—');
    if (!item.time && time) when.title = 'the end of the row before it';
    const what = element('td');
    what.append(element('span', 'dot ' + dot), document.createTextNode(' ' + label));
    if (item.kind === 'bad_data') what.append(document.createTextNode(`: ${item.data} (${item.value})`));
    // The reports' text: its own column, or on a narrow screen under the event.
    what.append(element('span', 'rt mono', item.text));
    tr.append(when, what, element('td', 'mono text', item.text));
    return tr;
  }

  function dataRow(r, index) {
    const row = r.rows[index];
    const tr = document.createElement('tr');
    tr.dataset.index = index;
    const rate = row.usv_h === null ? element('td', 'num nan', 'NaN') : element('td', 'num', String(row.usv_h));
    tr.append(
      element('td', 'num nan', String(index + 1)),
      element('td', row.time ? '' : 'nan', row.time ? shownTime(row.time) : 'time unknown'),
      element('td', 'num', String(row.pulses)),
      element('td', 'num', String(row.interval_s)),
      element('td', 'num', row.cpm === null ? '—' : String(row.cpm)),
      rate,
      element('td', 'num', String(row.calibration_set)));
    return tr;
  }

  // A table shown a page at a time, with buttons to move through it.
  function pagedTable(section, count, makeRow, noun) {
    const body = $('tbody', section);
    const bar = $('.pager', section);
    const pages = Math.max(1, Math.ceil(count / PAGE_ROWS));
    let page = 0;
    const where = element('span', 'where');
    const buttons = {};
    for (const [key, text, label] of [
      ['first', '«', 'First page'], ['prev', '‹ Previous', 'Previous page'],
      ['next', 'Next ›', 'Next page'], ['last', '»', 'Last page']]) {
      const b = element('button', 'btn', text);
      b.type = 'button';
      b.setAttribute('aria-label', label);
      buttons[key] = b;
    }
    bar.append(buttons.first, buttons.prev, where, buttons.next, buttons.last);
    bar.hidden = pages === 1;
    function show(p, picked) {
      page = Math.min(Math.max(p, 0), pages - 1);
      const first = page * PAGE_ROWS;
      const last = Math.min(count, first + PAGE_ROWS);
      const fragment = document.createDocumentFragment();
      for (let i = first; i < last; ++i) {
        const tr = makeRow(i);
        if (i === picked) tr.classList.add('picked');
        fragment.append(tr);
      }
      body.replaceChildren(fragment);
      where.textContent = count ? `${noun} ${first + 1}–${last} of ${count}` : `no ${noun.toLowerCase()}`;
      buttons.first.disabled = buttons.prev.disabled = page === 0;
      buttons.next.disabled = buttons.last.disabled = page === pages - 1;
    }
    buttons.first.onclick = () => show(0);
    buttons.prev.onclick = () => show(page - 1);
    buttons.next.onclick = () => show(page + 1);
    buttons.last.onclick = () => show(pages - 1);
    show(0);
    return {
      showRow(index) {
        show(Math.floor(index / PAGE_ROWS), index);
        const tr = body.querySelector('tr.picked');
        if (tr) tr.scrollIntoView({ block: 'nearest' });
      },
    };
  }

  function fillEvents(panel, r) {
    const section = $('.events', panel);
    $('.count', section).textContent = String(r.events.length);
    section.dataset.count = r.events.length;
    pagedTable(section, r.events.length, (i) => eventRow(r, r.events[i]), 'Events');
  }

  function fillData(panel, r) {
    const section = $('.data', panel);
    $('.count', section).textContent = `${r.rows.length} rows`;
    section.dataset.rows = r.rows.length;
    return pagedTable(section, r.rows.length, (i) => dataRow(r, i), 'Rows');
  }

  // An ISO-like UTC time of the result's seconds since 1970-01-01.
  function secondsShown(t) {
    return shownTime(new Date(t * 1000).toISOString().replace(/\.000Z$/, 'Z'));
  }

  const plural = (n, one, many) => `${n} ${n === 1 ? one : many}`;

  // The clock anomalies of the log, each kind in a sentence with its first
  // row, which a click shows in the table. They are no errors: the log
  // decoded whole.
  function fillWarning(panel, r, table) {
    const result = r.json;
    const lines = [];
    if (result.clockBackwards > 0) {
      const first = result.firstClockBackwards;
      const times = result.clockBackwards === 1 ? 'once, at ' : `${result.clockBackwards} times, first at `;
      lines.push([`The clock goes back ${times}`, first, ` (${secondsShown(first.time)} UTC), by ${first.seconds} s`]);
    }
    if (result.clockUnset > 0) {
      lines.push([`${plural(result.clockUnset, 'row comes', 'rows come')} before the log's first timestamp: ` +
        'their times count from 1970-01-01; the first is ', result.firstClockUnset, '']);
    }
    if (!lines.length) return;
    const warning = $('.warning', panel);
    warning.hidden = false;
    $('.what', warning).textContent = 'Clock warnings';
    const list = $('.items', warning);
    for (const [before, anomaly, after] of lines) {
      const item = element('li');
      item.dataset.kind = anomaly.kind;
      const row = element('button', 'row', `row ${anomaly.row + 1}`);
      row.type = 'button';
      row.addEventListener('click', () => table.showRow(anomaly.row));
      item.append(document.createTextNode(before), row, document.createTextNode(after));
      list.append(item);
    }
  }

  // ---- the plot and the value under the pointer ----------------------------

  // The row whose interval holds time `t`, or the row ending nearest to it.
  function rowAt(columns, t) {
    let best = -1;
    let bestDistance = Infinity;
    for (let i = 0; i < columns.count; ++i) {
      const end = columns.time[i];
      const start = end - columns.interval[i];
      if (t >= start && t <= end) return i;
      const distance = Math.min(Math.abs(t - end), Math.abs(t - start));
      if (distance < bestDistance) {
        bestDistance = distance;
        best = i;
      }
    }
    return best;
  }

  // The rate curves the SVG writer drew inside the plot area, as lists of
  // points, to put the marker on the curve.
  function curvesOf(svg, d) {
    const curves = [];
    for (const path of svg.querySelectorAll('path.rate')) {
      for (const part of (path.getAttribute('d') || '').split('M')) {
        const numbers = part.split(/[\s,L]+/).filter(Boolean).map(Number);
        const points = [];
        for (let i = 0; i + 1 < numbers.length; i += 2) points.push([numbers[i], numbers[i + 1]]);
        if (points.length > 1 && points[0][1] <= +d.y1 && points[0][0] >= +d.x0 - 1) curves.push(points);
      }
    }
    return curves;
  }

  function curveY(curves, x) {
    for (const points of curves) {
      if (x < points[0][0] || x > points[points.length - 1][0]) continue;
      for (let i = 1; i < points.length; ++i) {
        const [ax, ay] = points[i - 1];
        const [bx, by] = points[i];
        if (ax <= x && x <= bx && bx > ax) return ay + ((by - ay) * (x - ax)) / (bx - ax);
      }
    }
    return null;
  }

  function fillPlot(panel, r, table) {
    const figure = $('.plot', panel);
    const scroll = $('.scroll', figure);
    scroll.innerHTML = r.svg.replace(/^<\?xml[^>]*>\s*/, '');
    const svg = $('svg', scroll);
    if (!svg) return;
    const tip = $('.tip', figure);
    const d = svg.dataset;
    const t0 = +d.t0, t1 = +d.t1, x0 = +d.x0, x1 = +d.x1;
    const box0 = svg.viewBox.baseVal;
    const usable = r.columns.count === r.rows.length && r.rows.length > 0 && t1 > t0;
    figure.setAttribute('aria-label', 'Dose rate over time' + (usable ? '; the arrow keys step through the rows' : ''));
    if (!usable) {
      $('.plot-help', panel).hidden = true;
      figure.tabIndex = -1;
      return;
    }
    const SVG_NS = 'http://www.w3.org/2000/svg';
    const guide = document.createElementNS(SVG_NS, 'path');
    guide.setAttribute('class', 'guide');
    const marker = document.createElementNS(SVG_NS, 'circle');
    marker.setAttribute('class', 'marker');
    marker.setAttribute('r', '4.5');
    svg.append(guide, marker);
    const curves = curvesOf(svg, d);
    let current = -1;

    const xOf = (t) => x0 + ((t - t0) / (t1 - t0)) * (x1 - x0);
    function show(index) {
      current = index;
      const row = r.rows[index];
      const x = Math.min(Math.max(xOf(r.columns.time[index] - r.columns.interval[index] / 2), x0), x1);
      const y = curveY(curves, x);
      guide.setAttribute('d', `M${x},${d.y0}V${d.y1}`);
      guide.removeAttribute('visibility');
      if (y === null) marker.setAttribute('visibility', 'hidden');
      else {
        marker.removeAttribute('visibility');
        marker.setAttribute('cx', x);
        marker.setAttribute('cy', y);
      }
      tip.replaceChildren(
        element('b', '', row.usv_h === null ? 'no dose rate' : `${row.usv_h} µSv/h`),
        element('br'),
        document.createTextNode(`${row.pulses} pulses in ${row.interval_s} s`),
        element('br'),
        document.createTextNode(row.time ? `until ${shownTime(row.time)} UTC` : 'time unknown'));
      const box = svg.getBoundingClientRect();
      const figureBox = figure.getBoundingClientRect();
      const scale = box.width / box0.width;
      const anchor = (y === null ? +d.y0 + 40 : y) * scale;
      tip.classList.toggle('below', anchor < 80);
      tip.style.left = `${box.left - figureBox.left + x * scale}px`;
      tip.style.top = `${box.top - figureBox.top + anchor}px`;
      tip.hidden = false;
      tip.dataset.index = index;
    }
    function hide() {
      tip.hidden = true;
      guide.setAttribute('visibility', 'hidden');
      marker.setAttribute('visibility', 'hidden');
    }
    hide();
    function pointAt(clientX) {
      const box = svg.getBoundingClientRect();
      const x = ((clientX - box.left) * box0.width) / box.width;
      if (x < x0 || x > x1) return -1;
      return rowAt(r.columns, t0 + ((x - x0) / (x1 - x0)) * (t1 - t0));
    }
    let frame = 0;
    let touched = false;
    svg.addEventListener('pointermove', (e) => {
      const clientX = e.clientX;
      cancelAnimationFrame(frame);
      frame = requestAnimationFrame(() => {
        const index = pointAt(clientX);
        if (index < 0) hide();
        else show(index);
      });
    });
    svg.addEventListener('pointerdown', (e) => {
      touched = e.pointerType !== 'mouse';
    });
    svg.addEventListener('pointerleave', (e) => {
      cancelAnimationFrame(frame);
      if (e.pointerType === 'mouse') hide();
    });
    svg.addEventListener('click', (e) => {
      const index = pointAt(e.clientX);
      if (index < 0) return;
      // A tap shows the value; a click also shows the row in the table.
      if (touched) show(index);
      else table.showRow(index);
    });
    figure.addEventListener('keydown', (e) => {
      const last = r.rows.length - 1;
      const step = e.shiftKey ? 10 : 1;
      const moves = { ArrowRight: current + step, ArrowLeft: current - step, Home: 0, End: last };
      if (e.key in moves) {
        e.preventDefault();
        show(current < 0 ? 0 : Math.min(Math.max(moves[e.key], 0), last));
      } else if (e.key === 'Enter' && current >= 0) {
        e.preventDefault();
        table.showRow(current);
      } else if (e.key === 'Escape') {
        hide();
      }
    });
    figure.addEventListener('blur', hide);
  }

  // ---- saving and the report texts ---------------------------------------

  function reportOf(r, format) {
    return format === 'JSON' ? r.json : klreport.report(r.bytes, klreport.FORMAT[format]);
  }

  function save(r, format) {
    const [ext, type] = SAVES[format];
    const blob = new Blob([reportOf(r, format).bytes], { type });
    const a = element('a');
    a.href = URL.createObjectURL(blob);
    a.download = baseName(r.name) + ext;
    document.body.append(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(a.href), 10000);
    announce(`Saved ${a.download}`);
  }

  function fillReports(panel, r) {
    for (const details of panel.querySelectorAll('details.report')) {
      details.addEventListener('toggle', () => {
        const pre = $('pre', details);
        if (!details.open || pre.textContent) return;
        const run = klreport.report(r.bytes, klreport.FORMAT[details.dataset.format]);
        $('summary span', details).textContent = `${run.bytes.length.toLocaleString('en')} bytes`;
        pre.textContent = klreport.latin1(run.bytes);
      });
    }
  }

  // ---- tabs ------------------------------------------------------------------

  function select(readout, focus) {
    for (const other of readouts) {
      const on = other === readout;
      other.tab.setAttribute('aria-selected', String(on));
      other.tab.tabIndex = on ? 0 : -1;
      other.panel.hidden = !on;
    }
    if (focus) readout.tab.focus();
  }

  function close(readout) {
    const at = readouts.indexOf(readout);
    readouts.splice(at, 1);
    readout.tab.remove();
    readout.panel.remove();
    if (readouts.length) select(readouts[Math.min(at, readouts.length - 1)], true);
    else $('#files').focus();
    $('#drop').classList.toggle('compact', readouts.length > 0);
    $('#features').hidden = readouts.length > 0;
    announce(`Closed ${readout.name}`);
  }

  $('#tabs').addEventListener('keydown', (e) => {
    const at = readouts.findIndex((r) => r.tab === document.activeElement);
    if (at < 0) return;
    const moves = { ArrowRight: at + 1, ArrowLeft: at - 1, Home: 0, End: readouts.length - 1 };
    if (e.key in moves) {
      e.preventDefault();
      select(readouts[(moves[e.key] + readouts.length) % readouts.length], true);
    } else if (e.key === 'Delete') {
      e.preventDefault();
      close(readouts[at]);
    }
  });

  // A readout of `bytes`, what the library reads of a file of `size` bytes.
  function addReadout(name, bytes, size) {
    const started = performance.now();
    const r = analyse(name, bytes);
    const id = nextId++;
    const panel = $('#readout').content.firstElementChild.cloneNode(true);
    panel.id = `readout-${id}`;
    const tab = element('button', 'tab');
    tab.type = 'button';
    tab.id = `tab-${id}`;
    tab.setAttribute('role', 'tab');
    tab.setAttribute('aria-controls', panel.id);
    panel.setAttribute('aria-labelledby', tab.id);
    tab.append(element('span', 'dot ' + (r.end.code === 0 ? 'ok' : 'bad')), document.createTextNode(name));
    tab.title = r.end.code === 0 ? `${name}: complete` : `${name}: ${stopText(r.end, r)}`;

    fillHead(panel, r);
    fillAlert(panel, r);
    fillDevice(panel, r);
    fillSummary(panel, r);
    fillEvents(panel, r);
    const table = fillData(panel, r);
    fillWarning(panel, r, table);
    $('#panels').append(panel);
    fillPlot(panel, r, table);
    fillReports(panel, r);

    const readout = { name, tab, panel };
    readouts.push(readout);
    $('#tabs').append(tab);
    tab.addEventListener('click', () => select(readout, false));
    panel.querySelector('[data-close]').addEventListener('click', () => close(readout));
    for (const button of panel.querySelectorAll('[data-save]')) {
      const format = button.dataset.save;
      const [ext] = SAVES[format];
      button.title = `Save ${baseName(name)}${ext}`;
      button.addEventListener('click', () => save(r, format));
    }
    const ms = performance.now() - started;
    panel.dataset.ms = ms.toFixed(1);
    panel.dataset.code = r.end.code;
    const read = size > bytes.length ? `${bytes.length.toLocaleString('en')} of ${size.toLocaleString('en')} bytes`
      : `${bytes.length.toLocaleString('en')} bytes`;
    $('.foot', panel).textContent = `${read} read in ${ms.toFixed(0)} ms by klreport ${klreport.version()}, in this page.`;
    return readout;
  }

  // ---- files in ------------------------------------------------------------

  // What the library reads of each file: no size of file is read whole.
  async function open(files) {
    const module = await ready;
    let first = null;
    for (const file of files) {
      const readout = addReadout(file.name, await module.readTranscript(file), file.size);
      first = first || readout;
    }
    if (first) {
      select(first, false);
      $('#drop').classList.add('compact');
      $('#features').hidden = true;
      announce(files.length === 1 ? `Opened ${files[0].name}` : `Opened ${files.length} transcripts`);
    }
  }

  const input = $('#files');
  input.addEventListener('change', () => {
    const files = Array.from(input.files);
    input.value = '';
    open(files);
  });

  const drop = $('#drop');
  let dragDepth = 0;
  document.addEventListener('dragenter', (e) => {
    e.preventDefault();
    dragDepth++;
    drop.classList.add('over');
  });
  document.addEventListener('dragleave', () => {
    if (--dragDepth <= 0) {
      dragDepth = 0;
      drop.classList.remove('over');
    }
  });
  document.addEventListener('dragover', (e) => e.preventDefault());
  document.addEventListener('drop', (e) => {
    e.preventDefault();
    dragDepth = 0;
    drop.classList.remove('over');
    if (e.dataTransfer && e.dataTransfer.files.length) open(Array.from(e.dataTransfer.files));
  });

  // Files opened before the module is ready wait for it in open().
  const ready = createKlreport().then((module) => {
    klreport = module;
    $('#version').textContent = `library ${klreport.version()}`;
    $('#loading').hidden = true;
    document.body.dataset.ready = 'true';
    return module;
  });
})();
