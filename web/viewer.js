// The readout viewer: each dropped or chosen transcript goes through the
// library (klreport.js) as bytes, and the page shows what its writers make:
// the readout is the HTML page the library writes, shown as it is in a frame
// of its own (its summary, plot, events, rows and device are the page's, so
// that the viewer and a saved page say the same), under the viewer's title,
// banners and the buttons that save the reports byte for byte. The JSON
// Lines give the title and what a banner says. Several readouts of one
// device are also merged, by the library's history merge, into one timeline
// of their own: each logged interval once, shown as the page the library
// makes of it (the command's --timeline --html), with the viewer's lanes of
// the readouts' spans under it, which name for each row the readouts that
// hold it.
'use strict';

(function () {
  const $ = (selector, root = document) => root.querySelector(selector);

  const SAVES = {
    CSV: ['.csv', 'text/csv'],
    TEXT: ['.report.txt', 'text/plain'],
    JSON: ['.jsonl', 'application/x-ndjson'],
    HTML: ['.html', 'text/html'],
    SVG: ['.svg', 'image/svg+xml'],
    SUMMARY: ['.summary.txt', 'text/plain'],
    ROWS: ['.rows.csv', 'text/csv'],
  };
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

  // The device and the end of the JSON Lines, and how many rows and events
  // lie between them: every line opens with its type, so the lines of a
  // log of tens of thousands of rows are counted, not parsed.
  function jsonLines(bytes) {
    const text = utf8.decode(bytes);
    const firstEnd = text.indexOf('\n');
    const lastStart = text.lastIndexOf('\n', text.length - 2) + 1;
    let lines = 0;
    let rows = 0;
    for (let at = firstEnd; at >= 0 && at < text.length - 1; at = text.indexOf('\n', at + 1)) {
      ++lines;
      if (text.startsWith('{"type":"row"', at + 1)) ++rows;
    }
    return {
      device: JSON.parse(text.slice(0, firstEnd)),
      end: JSON.parse(text.slice(lastStart, text.length - 1)),
      rows,
      events: lines - 1 - rows,
    };
  }

  // What the viewer shows of a transcript; `salvage` decodes a log garbled in
  // its dump up to the last line that verified.
  function analyse(name, bytes, salvage) {
    const options = { salvage };
    const json = klreport.report(bytes, klreport.FORMAT.JSON, options);
    const { device, end, rows, events } = jsonLines(json.bytes);
    const r = {
      name, bytes, salvage, json, device, end, rows, events,
      html: utf8.decode(klreport.report(bytes, klreport.FORMAT.HTML, options).bytes),
    };
    // What decoding the verified part would give, offered where it gives more.
    if (!salvage && end.code !== 0) {
      const salvaged = klreport.report(bytes, klreport.FORMAT.PRECHECK, { salvage: true });
      if (salvaged.salvaged) r.salvagedRows = salvaged.salvagedRows;
    }
    return r;
  }

  // ---- one readout's panel -----------------------------------------------

  function fillHead(panel, r) {
    const serial = r.device.serial;
    $('.title', panel).textContent = serial ? `Readout of S/N ${serial}` : r.name;
    const badge = $('.badge', panel);
    const ok = r.end.code === 0;
    badge.className = 'badge ' + (ok ? 'ok' : r.salvage ? 'warn' : 'bad');
    badge.textContent = ok ? 'complete' : stopText(r.end, r);
    const parts = [r.name];
    if (r.device.firmware) parts.push(`firmware ${r.device.firmware}`);
    const span = r.end.summary || {};
    if (span.first_time && span.last_time) parts.push(`${shownTime(span.first_time)} – ${shownTime(span.last_time)} UTC`);
    parts.push(`${r.rows} data rows`);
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
    if (r.salvage) return 'salvaged';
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
    const note = $('.note', alert);
    if (r.salvage) {
      note.textContent = `Decoded up to the last dump line that verified: ${plural(r.rows, 'data row', 'data rows')} ` +
        `and ${plural(r.events, 'event', 'events')}, shown below; the line that failed and every line after it are not.`;
    } else {
      note.textContent = r.rows + r.events
        ? `Decoded before it: ${r.rows} data rows and ${r.events} events, shown below.`
        : 'Nothing of the log was decoded before it.';
    }
    if (r.salvagedRows === undefined) return;
    // A dump line that fails its check stops the whole log; the lines before
    // it verified, and the command's --salvage decodes them.
    const offer = $('.salvage', alert);
    offer.hidden = false;
    $('.what', offer).textContent = `The dump lines before line ${r.end.line} verified: decoding them gives ` +
      `${plural(r.salvagedRows, 'data row', 'data rows')} (the command's --salvage).`;
    $('button', offer).addEventListener('click', () => {
      const readout = addReadout(`${r.name} (verified part)`, r.bytes, r.bytes.length, true);
      select(readout, true);
      announce(`Decoded the verified part of ${r.name}`);
    });
  }

  // An ISO-like UTC time of the result's seconds since 1970-01-01.
  function secondsShown(t) {
    return shownTime(new Date(t * 1000).toISOString().replace(/\.000Z$/, 'Z'));
  }

  const plural = (n, one, many) => `${n} ${n === 1 ? one : many}`;

  // The clock anomalies of the log, each kind in a sentence with its first
  // row, which a click shows in the table. They are no errors: the log
  // decoded whole.
  function fillWarning(panel, r, frame) {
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
      row.addEventListener('click', () => frame.showRow(anomaly.row));
      item.append(document.createTextNode(before), row, document.createTextNode(after));
      list.append(item);
    }
  }

  // ---- the page in its frame ------------------------------------------------

  // Inside the viewer the page goes without what the viewer says above it:
  // its title, its banners (the viewer's carry the transcript's lines and
  // the rows they name), its links and its footer.
  const FRAMED = '<style>html{overflow:hidden}body{background:transparent}main{max-width:none;padding:0}' +
    'header>h1,header>.sub,' +
    'header>#stopped,header>#notes,nav,footer{display:none}</style>';
  // A merged timeline's notes stay: they name its readouts and its
  // conflicts, and the viewer has no banner of its own for them.
  const FRAMED_MERGED = FRAMED.replace('header>#notes,', '').replace('</style>', 'header>#notes{margin-bottom:16px}</style>');

  function fillPage(panel, title, html, framed = FRAMED) {
    const frame = $('iframe.page', panel);
    frame.title = title;
    frame.srcdoc = html.replace('</head>', framed + '</head>');
    // The height of the page's own content: the root's scroll height is
    // never less than the frame, so a frame fitted to it could grow (a page
    // laid out narrow, in a panel not yet shown) but never shrink again.
    const fit = () => {
      const doc = frame.contentDocument;
      if (!doc || !doc.body) return;
      const height = Math.max(doc.documentElement.getBoundingClientRect().height, doc.body.scrollHeight);
      frame.style.height = `${Math.ceil(height)}px`;
    };
    const loaded = new Promise((done) => frame.addEventListener('load', () => {
      fit();
      new ResizeObserver(fit).observe(frame.contentDocument.body);
      frame.contentDocument.addEventListener('toggle', fit, true);
      done();
    }, { once: true }));
    return {
      loaded,
      // The row's line in the page's table, shown and marked.
      showRow(index) {
        const doc = frame.contentDocument;
        // The page parses its folded days' rows at once on this event.
        doc?.dispatchEvent(new doc.defaultView.Event('klreport:rows'));
        const tr = doc && doc.querySelectorAll('#data tr.r')[index];
        if (!tr) return;
        const day = tr.closest('details');
        if (day) day.open = true;
        for (const picked of doc.querySelectorAll('tr.picked')) picked.classList.remove('picked');
        tr.classList.add('picked');
        fit();
        tr.scrollIntoView({ block: 'center' });
      },
    };
  }

  // ---- saving and the report texts ---------------------------------------

  function reportOf(r, format) {
    return format === 'JSON' ? r.json : klreport.report(r.bytes, klreport.FORMAT[format], { salvage: r.salvage });
  }

  function save(r, format) {
    download(reportOf(r, format).bytes, baseName(r.name), format);
  }

  function download(bytes, base, format) {
    const [ext, type] = SAVES[format];
    const blob = new Blob([bytes], { type });
    const a = element('a');
    a.href = URL.createObjectURL(blob);
    a.download = base + ext;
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
        const run = klreport.report(r.bytes, klreport.FORMAT[details.dataset.format], { salvage: r.salvage });
        $('summary span', details).textContent = `${run.bytes.length.toLocaleString('en')} bytes`;
        pre.textContent = klreport.latin1(run.bytes);
      });
    }
  }

  // ---- tabs ------------------------------------------------------------------

  function select(readout, focus) {
    for (const other of [...readouts, ...merges]) {
      const on = other === readout;
      other.tab.setAttribute('aria-selected', String(on));
      // The readout tabs take the arrow keys; each merged timeline is a stop of its own.
      other.tab.tabIndex = on || merges.includes(other) ? 0 : -1;
      other.panel.hidden = !on;
    }
    if (focus) readout.tab.focus();
  }

  function close(readout) {
    const merged = merges.includes(readout);
    const list = merged ? merges : readouts;
    const at = list.indexOf(readout);
    list.splice(at, 1);
    readout.tab.remove();
    readout.panel.remove();
    if (!merged) refreshMerges();
    if (readouts.length) select(readouts[merged ? 0 : Math.min(at, readouts.length - 1)], true);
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
  function addReadout(name, bytes, size, salvage = false) {
    const started = performance.now();
    const r = analyse(name, bytes, salvage);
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
    $('#panels').append(panel);
    const frame = fillPage(panel, `The readout of ${r.name}`, r.html);
    fillWarning(panel, r, frame);
    fillReports(panel, r);
    frame.loaded.then(() => { panel.dataset.shown = 'true'; });

    const readout = { name, tab, panel, bytes, salvage };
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


  // ---- the merged timeline of one device ---------------------------------

  const merges = [];
  const SVG_NS = 'http://www.w3.org/2000/svg';

  function svgElement(tag, attributes, text) {
    const e = document.createElementNS(SVG_NS, tag);
    for (const [name, value] of Object.entries(attributes)) e.setAttribute(name, value);
    if (text !== undefined) e.textContent = text;
    return e;
  }

  function deviceLabel(d) {
    return d.serialValid ? `S/N ${d.name}` : 'a device without a serial number';
  }

  // Merges the open readouts (a verified part is the same transcript as
  // its readout, so it is left out) and gives each device with two or more
  // readouts its timeline. Returns what to announce, or ''.
  function refreshMerges() {
    const shown = merges.find((m) => !m.panel.hidden);
    for (const m of merges) {
      m.tab.remove();
      m.panel.remove();
    }
    merges.length = 0;
    const open = readouts.filter((r) => !r.salvage);
    // One readout has nothing to merge with and no other device: its merge,
    // as long as its own analysis, would give nothing to show.
    const { ids, devices } = open.length >= 2 ? klreport.merge(open.map((r) => r.bytes), open.map((r) => r.name))
      : { ids: [], devices: [] };
    const names = new Map();
    ids.forEach((id, i) => { if (id && !names.has(id)) names.set(id, open[i].name); });
    for (const d of devices.filter((x) => x.readouts.length >= 2)) merges.push(addMerge(d, names));
    const apart = $('#apart');
    apart.hidden = devices.length < 2;
    apart.textContent = `The open readouts are of ${devices.length} devices (${devices.map(deviceLabel).join(', ')}): ` +
      'the readouts of one device are merged, never with another device\'s.';
    $('#merges-label').hidden = merges.length === 0;
    $('#merges').hidden = merges.length === 0 && apart.hidden;
    const again = shown && merges.find((m) => m.device === shown.device);
    if (again) select(again, false);
    return merges.map((m) => `${m.readouts} readouts of ${m.label} merged`).join('; ');
  }

  function addMerge(d, names) {
    const id = nextId++;
    const panel = $('#merged').content.firstElementChild.cloneNode(true);
    panel.id = `merged-${id}`;
    panel.hidden = true;
    const label = deviceLabel(d);
    const tab = element('button', 'tab', `${label} · ${d.readouts.length} readouts`);
    tab.type = 'button';
    tab.id = `tab-${id}`;
    tab.dataset.merged = d.name;
    tab.setAttribute('role', 'tab');
    tab.setAttribute('aria-selected', 'false');
    tab.setAttribute('aria-controls', panel.id);
    panel.setAttribute('aria-labelledby', tab.id);
    const nameOf = (readout) => names.get(readout) || `readout ${readout}`;
    fillMergeHead(panel, d, label);
    $('#panels').append(panel);
    const html = utf8.decode(d.report(klreport.FORMAT.HTML).bytes);
    fillPage(panel, `The merged timeline of ${label}`, html, FRAMED_MERGED).loaded
      .then(() => { panel.dataset.shown = 'true'; });
    // The device's serial as read, else the history's name for the device.
    const base = `${d.name}-merged`;
    for (const button of panel.querySelectorAll('[data-save]')) {
      const format = button.dataset.save;
      button.title = `Save ${base}${SAVES[format][0]}`;
      button.addEventListener('click', () => download(d.report(klreport.FORMAT[format]).bytes, base, format));
    }
    // Drawn at the width it is shown at, one unit a pixel, so that its text
    // keeps its size on a phone; again when that width changes.
    const chart = $('.chart', panel);
    let drawn = 0;
    new ResizeObserver(() => {
      if (!chart.clientWidth || chart.clientWidth === drawn) return;
      drawn = chart.clientWidth;
      chart.replaceChildren();
      drawTimeline(chart, $('.tip', panel), d, nameOf);
    }).observe(chart);
    fillMergeReadouts(panel, d, nameOf);
    fillMergeConflicts(panel, d, nameOf);
    $('#merge-tabs').append(tab);
    const merge = { name: label, label, device: d.name, readouts: d.readouts.length, tab, panel };
    tab.addEventListener('click', () => select(merge, false));
    $('[data-close]', panel).addEventListener('click', () => close(merge));
    return merge;
  }

  function fillMergeHead(panel, d, label) {
    $('.title', panel).textContent = `Merged timeline of ${label}`;
    const badge = $('.badge', panel);
    badge.className = `badge ${d.conflictingRows ? 'bad' : 'ok'}`;
    badge.textContent = d.conflictingRows ? plural(d.conflictingRows, 'conflict', 'conflicts') : 'no conflict';
    const parts = [plural(d.readouts.length, 'readout', 'readouts')];
    if (d.rows.length) {
      // From the start of the first interval, as the page's span.
      const first = d.rows[0];
      parts.push(`${secondsShown(first.time - first.interval)} – ${secondsShown(d.rows[d.rows.length - 1].time)} UTC`);
    }
    parts.push(plural(d.rows.length, 'data row', 'data rows'));
    $('.sub', panel).textContent = parts.join(' · ');
  }

  function fillMergeReadouts(panel, d, nameOf) {
    const body = $('table.readouts tbody', panel);
    for (const r of d.readouts) {
      const tr = element('tr');
      const span = r.hasSpan ? `${secondsShown(r.firstTime)} – ${secondsShown(r.lastTime)}` : 'no row with a time';
      const result = r.code === 0 ? 'complete' : r.salvaged ? 'salvaged' : 'stopped';
      for (const [text, cls] of [[nameOf(r.id)], [span, 'nowrap'], [r.rowsNew, 'n'], [r.rowsKnown, 'n'], [r.rowsConflicting, 'n'],
        [result]]) {
        tr.append(element('td', cls, String(text)));
      }
      body.append(tr);
    }
    $('section.spans h3 .count', panel).textContent = 'in the order they are merged: what each brought';
  }

  function fillMergeConflicts(panel, d, nameOf) {
    if (!d.conflicts.length) return;
    const section = $('section.conflicts', panel);
    section.hidden = false;
    $('h3 .count', section).textContent = `${plural(d.conflictingRows, 'row', 'rows')}; the timeline shows the latest readout's value`;
    const body = $('tbody', section);
    for (const c of d.conflicts) {
      const tr = element('tr');
      for (const [text, cls] of [[secondsShown(c.time), 'nowrap'], [nameOf(c.readout)], [c.pulses, 'n'], [c.interval, 'n']]) {
        tr.append(element('td', cls, String(text)));
      }
      body.append(tr);
    }
  }

  // The lanes' frame: the times above, a strip for the rows the readouts
  // disagree on, then a lane per readout for its span of rows. The rates
  // are the page's plot above it.
  const CHART = { left: 12, right: 12, top: 18, marks: 16, lane: 24 };

  function drawTimeline(chart, tip, d, nameOf) {
    const rows = d.rows;
    const spans = d.readouts.filter((r) => r.hasSpan);
    const c = { ...CHART, width: chart.clientWidth };
    const lanesTop = c.top + c.marks;
    const height = lanesTop + spans.length * c.lane + 4;
    const w = c.width - c.left - c.right;
    const a = rows.length ? rows[0].time - rows[0].interval : 0;
    const b = rows.length ? rows[rows.length - 1].time : 1;
    const x = (t) => c.left + ((t - a) / (b - a || 1)) * w;
    const svg = svgElement('svg', { viewBox: `0 0 ${c.width} ${height}`, role: 'img',
      'aria-label': `The spans of ${plural(spans.length, 'readout', 'readouts')} over ${rows.length} merged rows` });
    Object.assign(svg.dataset, { a, b, x0: c.left, w, y: lanesTop + c.lane / 2 });
    const times = c.width < 600 ? 2 : 4;
    for (let i = 0; i <= times; ++i) {
      const t = a + ((b - a) * i) / times;
      const anchor = i === 0 ? 'start' : i === times ? 'end' : 'middle';
      svg.append(svgElement('line', { class: 'axis', x1: x(t), x2: x(t), y1: c.top - 2, y2: height - 4 }));
      svg.append(svgElement('text', { x: x(t), y: c.top - 6, 'text-anchor': anchor }, secondsShown(Math.round(t)).slice(5, 16)));
    }
    for (const r of rows.filter((row) => row.conflict)) {
      svg.append(svgElement('circle', { class: 'conflict', cx: x(r.time), cy: c.top + c.marks / 2, r: 4.5 }));
    }
    const lanes = spans.map((r, i) => {
      const g = svgElement('g', { class: 'span', 'data-readout': r.id });
      const laneTop = lanesTop + i * c.lane;
      const x1 = x(r.firstTime - rows[0].interval);
      g.append(svgElement('rect', { x: x1, y: laneTop + 13, width: Math.max(2, x(r.lastTime) - x1), height: 6, rx: 2 }));
      const left = x1 < c.left + w / 2;
      g.append(svgElement('text', { x: left ? x1 : x(r.lastTime), y: laneTop + 10, 'text-anchor': left ? 'start' : 'end' },
        nameOf(r.id)));
      svg.append(g);
      return g;
    });
    const guide = svgElement('line', { class: 'guide', y1: c.top, y2: height - 4, visibility: 'hidden' });
    svg.append(guide);
    chart.append(svg);
    let at = -1; // the row shown
    const showAt = (i) => {
      at = i;
      const row = rows[i];
      const held = new Set(d.holders(row));
      guide.setAttribute('x1', x(row.time));
      guide.setAttribute('x2', x(row.time));
      guide.setAttribute('visibility', 'visible');
      for (const g of lanes) g.classList.toggle('held', held.has(Number(g.dataset.readout)));
      showRowTip(tip, d, row, nameOf);
    };
    const point = (e) => {
      if (!rows.length) return;
      const box = svg.getBoundingClientRect();
      showAt(nearestRow(rows, a + (((e.clientX - box.left) * (c.width / box.width) - c.left) / w) * (b - a)));
    };
    svg.addEventListener('pointermove', point);
    svg.addEventListener('pointerdown', point);
    // From the keyboard: the arrows step from row to row, Home and End go
    // to the first and the last.
    svg.setAttribute('tabindex', '0');
    svg.addEventListener('keydown', (e) => {
      const moves = { ArrowRight: at + 1, ArrowLeft: at - 1, Home: 0, End: rows.length - 1 };
      if (!(e.key in moves) || !rows.length) return;
      e.preventDefault();
      showAt(Math.min(rows.length - 1, Math.max(0, moves[e.key])));
    });
  }

  // The index of the row whose interval holds time `t`; in a gap of the
  // log, of the row nearer to it.
  function nearestRow(rows, t) {
    let lo = 0;
    let hi = rows.length - 1;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (rows[mid].time < t) lo = mid + 1;
      else hi = mid;
    }
    const start = rows[lo].time - rows[lo].interval;
    return lo > 0 && t < start && t - rows[lo - 1].time < start - t ? lo - 1 : lo;
  }

  function showRowTip(tip, d, row, nameOf) {
    const [first, ...others] = d.holders(row);
    const rate = row.usvH === null ? 'no dose rate' : `${row.usvH.toPrecision(3)} µSv/h`;
    tip.replaceChildren(document.createTextNode(`${secondsShown(row.time)} UTC · ${rate} · ` +
      `${row.pulses} pulses in ${row.interval} s. In ${nameOf(first)} (first)` +
      `${others.map((id) => `, ${nameOf(id)}`).join('')}.`));
    if (!row.conflict) return;
    const sides = d.conflicts.filter((c) => c.time === row.time && c.ordinal === row.ordinal)
      .map((c) => `${nameOf(c.readout)} ${c.pulses} pulses in ${c.interval} s`);
    tip.append(' ', element('span', 'mark', `Conflict: ${sides.join(', ')}; shown: ${nameOf(row.latestReadout)}, the latest.`));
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
      const merged = refreshMerges();
      select(first, false);
      $('#drop').classList.add('compact');
      $('#features').hidden = true;
      const opened = files.length === 1 ? `Opened ${files[0].name}` : `Opened ${files.length} transcripts`;
      announce(merged ? `${opened}; ${merged}` : opened);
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
  }, (error) => {
    // A browser without WebAssembly's SIMD, bulk memory, sign extension or
    // non-trapping conversions cannot compile the module: say so, not
    // "Loading" for ever.
    $('#loading').textContent = 'This browser cannot run the library: it needs WebAssembly with SIMD ' +
      `(any current browser has it). ${error && error.message ? error.message : error}`;
    throw error;
  });
})();
