#include "pictures/page_script.h"

namespace klreport {

// The page's plot in the reader's browser, drawn from the rows embedded in
// the page: for the width of the screen, zoomed by a drag and reset by a
// double-click, panned by the wheel or the arrow keys, on a linear or a
// logarithmic axis, as the dose rate, hourly, daily or monthly means or the
// dose summed up; long gaps shaded with their length; the events marked, and
// a click on one shows its place and its row. The picture the page was
// written with stays for print and for a reader without scripts.
extern const char kPageScript[] = R"js(
(function () {
  'use strict';
  // A folded day's table comes as the text of its noscript, since parsing
  // tens of thousands of rows would hold up the first view of the page: it
  // is parsed in place when its day opens, when a row is looked for, and
  // else a few days at a time once the page is shown, after which the data
  // section says data-rows="all".
  var D = document, data = D.getElementById('data');
  if (!data) return;
  var held = D.querySelectorAll('#data details > noscript'), next = 0, started = false;
  function unfold(ns) {
    if (!ns || !ns.parentNode) return;
    ns.insertAdjacentHTML('afterend', ns.textContent);
    ns.remove();
  }
  function unfoldAll() {
    while (next < held.length) unfold(held[next++]);
    data.dataset.rows = 'all';
  }
  function unfoldSome() {
    for (var until = performance.now() + 12; next < held.length && performance.now() < until;) unfold(held[next++]);
    if (next < held.length) setTimeout(unfoldSome, 0); else data.dataset.rows = 'all';
  }
  function start() { if (!started) { started = true; unfoldSome(); } }
  // Before the day's own toggle, so that it opens on its rows.
  data.addEventListener('click', function (e) {
    var s = e.target.closest && e.target.closest('summary');
    if (s) unfold(s.parentNode.querySelector(':scope > noscript'));
  }, true);
  data.addEventListener('toggle', function (e) { unfold(e.target.querySelector(':scope > noscript')); }, true);
  D.addEventListener('klreport:rows', unfoldAll);
  // A page printed before every day is read in prints them all.
  addEventListener('beforeprint', unfoldAll);
  // After the first frame; a page in a hidden frame gets none, and starts
  // after a quarter of a second.
  if (!held.length) data.dataset.rows = 'all';
  else { requestAnimationFrame(function () { setTimeout(start, 0); }); setTimeout(start, 250); }
})();
(function () {
  'use strict';
  var D = document, fig = D.getElementById('plotfig');
  if (!fig) return;
  var live = D.getElementById('plotlive'), tip = D.getElementById('tip'), bar = D.getElementById('plotbar');
  var flat = JSON.parse(D.getElementById('plotrows').textContent), skip = +fig.dataset.unset || 0;
  var T = [], I = [], P = [], R = [], E = [], S = [];
  // Each row's end after the first is given as the seconds since the one before.
  for (var k = 0, end = 0; k < flat.length; k += 5) {
    end = k ? end + flat[k] : flat[k];
    if (k / 5 < skip) continue;
    T.push(end); I.push(flat[k + 1]); P.push(flat[k + 2]); R.push(flat[k + 3]); E.push(flat[k + 4]);
  }
  var periods = JSON.parse(D.getElementById('plotperiods').textContent);
  var n = T.length;
  if (!n) return;
  bar.hidden = false;
  D.getElementById('plothint').hidden = false;
  var NS = 'http://www.w3.org/2000/svg', t0 = Infinity, t1 = -Infinity, rated = [];
  for (var i = 0; i < n; ++i) {
    S.push(T[i] - I[i]);
    if (S[i] < t0) t0 = S[i];
    if (T[i] > t1) t1 = T[i];
    if (R[i] !== null && R[i] > 0) rated.push(R[i]);
  }
  if (t1 <= t0) t1 = t0 + 60;
  rated.sort(function (a, b) { return a - b; });
  var median = rated.length ? rated[rated.length >> 1] : 0, top = rated.length ? rated[rated.length - 1] : 0;
  var st = { a: t0, b: t1, log: median > 0 && top / median > 20, mode: D.getElementById('zmode').value };
  var L = { ml: 56, mr: 12, mt: 26, mb: 36 }, cols = [], geo = null, drag = null;

  // ---- numbers and times as a reader wants them: three figures, or as many
  // as the counting uncertainty supports, which is quoted to the same place.
  function place(v, sigma) {
    var m = Math.abs(v);
    if (!(m > 0) || !isFinite(m)) return 0;
    var top = Math.floor(Math.log10(m)), unit = Math.pow(10, top - 2);
    if (Math.round(m / unit) * unit >= Math.pow(10, top + 1)) ++top;
    var p = top - 2;
    if (sigma > 0 && isFinite(sigma)) {
      var coarse = Math.floor(Math.log10(sigma)) - 1;
      if (coarse > p) p = Math.min(coarse, top);
    }
    return p;
  }
  function fixed(v, p) { return p >= 0 ? (Math.round(v / Math.pow(10, p)) * Math.pow(10, p)).toFixed(0) : v.toFixed(-p); }
  function sig(v, sigma) {
    var p = place(v, sigma), unit = Math.pow(10, p);
    if (!(sigma > 0)) return fixed(v, p);
    // An uncertainty below half the last figure shown would read as none.
    return fixed(v, p) + (Math.round(sigma / unit) === 0 ? ' \u00b1 <' + fixed(unit, p) : ' \u00b1 ' + fixed(sigma, p));
  }
  function dose(usv, sigma) {
    var s = usv >= 1e6 ? 1e6 : usv >= 1e3 ? 1e3 : 1;
    return sig(usv / s, sigma > 0 ? sigma / s : 0) + (s === 1e6 ? ' Sv' : s === 1e3 ? ' mSv' : ' \u00b5Sv');
  }
  // An axis label: no trailing zeros.
  function tick(v) { return v === 0 ? '0' : String(Number(v.toPrecision(3))); }
  function iso(t) { return new Date(t * 1000).toISOString().slice(0, 19).replace('T', ' '); }
  function span(s) {
    return s >= 172800 ? Math.round(s / 86400) + ' d' : s >= 7200 ? Math.round(s / 3600) + ' h'
      : Math.round(s / 60) + ' min';
  }
  function esc(s) { return String(s).replace(/&/g, '&amp;').replace(/</g, '&lt;'); }

  // ---- the periods of the means, as the library sums them: start, mean and
  // its uncertainty, max, dose and its uncertainty, rows; null where a page
  // of a long log leaves the hours out
  function periodEnd(p, mode) {
    if (mode === 'hour') return p + 3600;
    if (mode === 'day') return p + 86400;
    var d = new Date(p * 1000);
    return Date.UTC(d.getUTCFullYear(), d.getUTCMonth() + 1, 1) / 1000;
  }
  function aggregates(mode) {
    return (periods[mode] || []).filter(function (q) { return q[1] !== null; }).map(function (q) {
      return { p: q[0], q: periodEnd(q[0], mode), mean: q[1], meanSigma: q[2], max: q[3], dose: q[4], doseSigma: q[5],
        rows: q[6] };
    });
  }
  if (!periods.hour) {
    var hourly = D.querySelector('#zmode option[value=hour]');
    hourly.disabled = true;
    hourly.textContent = 'Hourly means (too many hours for this page)';
  }

  // ---- scales
  function niceStep(range, count) {
    var raw = range / count, e = Math.pow(10, Math.floor(Math.log10(raw))), f = raw / e;
    return (f <= 1 ? 1 : f <= 2 ? 2 : f <= 5 ? 5 : 10) * e;
  }
  function yScale(lo, hi, log, y0, y1) {
    var ticks = [];
    if (log) {
      var d0 = Math.floor(Math.log10(lo > 0 ? lo : 1e-3)), d1 = Math.ceil(Math.log10(hi > 0 ? hi : 1));
      if (d1 <= d0) d1 = d0 + 1;
      for (var d = d0; d <= d1; ++d) ticks.push(Math.pow(10, d));
      return { f: function (v) { return y1 - ((Math.log10(Math.max(v, Math.pow(10, d0))) - d0) / (d1 - d0)) * (y1 - y0); },
        ticks: ticks };
    }
    var step = niceStep(hi > 0 ? hi : 1, 5), h = Math.ceil((hi > 0 ? hi : 1) / step) * step;
    for (var v = 0; v <= h + step / 2; v += step) ticks.push(v);
    return { f: function (v) { return y1 - (v / h) * (y1 - y0); }, ticks: ticks };
  }
  var STEPS = [60, 300, 900, 1800, 3600, 10800, 21600, 43200, 86400, 172800, 604800, 2592000, 7776000, 31536000];
  function timeTicks(a, b, room) {
    var step = STEPS[STEPS.length - 1];
    for (var j = 0; j < STEPS.length; ++j) if ((b - a) / STEPS[j] <= room) { step = STEPS[j]; break; }
    var ticks = [];
    if (step >= 2592000) {
      // Months on the first, quarters on the first of their months, years on
      // the first of January.
      var months = step === 2592000 ? 1 : step === 7776000 ? 3 : 12, d = new Date(a * 1000);
      var month = Math.ceil((d.getUTCMonth() + 1) / months) * months;
      for (var m = Date.UTC(d.getUTCFullYear(), month, 1) / 1000; m <= b;) {
        ticks.push([m, months === 12 ? iso(m).slice(0, 4) : iso(m).slice(0, 7)]);
        var e = new Date(m * 1000);
        m = Date.UTC(e.getUTCFullYear(), e.getUTCMonth() + months, 1) / 1000;
      }
      return ticks;
    }
    for (var t = Math.ceil(a / step) * step, day = null; t <= b; t += step) {
      var s = iso(t), today = s.slice(0, 10);
      ticks.push([t, step >= 86400 ? today : day === today ? s.slice(11, 16) : s.slice(5, 16)]);
      day = today;
    }
    return ticks;
  }

  // ---- drawing
  function el(name, attrs, text) {
    var e = D.createElementNS(NS, name);
    for (var a in attrs) e.setAttribute(a, attrs[a]);
    if (text !== undefined) e.textContent = text;
    return e;
  }
  function rateColumns(X, width) {
    cols = new Array(width);
    for (var i = 0; i < n; ++i) {
      if (R[i] === null) continue;
      var c0 = Math.floor(X(S[i])), c1 = Math.floor(X(T[i]));
      if (c1 < 0 || c0 >= width) continue;
      var mid = Math.min(Math.max(Math.floor(X(T[i] - I[i] / 2)), 0), width - 1);
      for (var c = Math.max(c0, 0); c <= Math.min(c1, width - 1); ++c) {
        var col = cols[c];
        if (!col) col = cols[c] = { lo: R[i], hi: R[i], rs: 0, s: 0, vs: 0, row: i, rows: 0 };
        if (R[i] < col.lo) col.lo = R[i];
        if (R[i] > col.hi) { col.hi = R[i]; if (c === mid || col.rows === 0) col.row = i; }
        col.rs += R[i] * I[i]; col.s += I[i];
        if (E[i] !== null) col.vs += E[i] * I[i] * E[i] * I[i];
        if (c === mid) col.rows++;
      }
    }
  }
  function useLogOf() { return st.log && st.mode !== 'dose'; }
  function draw() {
    var W = Math.max(300, Math.round(live.clientWidth)), H = Math.round(Math.min(300, Math.max(250, W * 0.42)));
    var x0 = L.ml, x1 = W - L.mr, y0 = L.mt, y1 = H - L.mb, a = st.a, b = st.b, w = x1 - x0;
    var X = function (t) { return ((t - a) / (b - a)) * w; };
    // The span shown and where it is drawn, for a reader's tools and the tests.
    var svg = el('svg', { width: W, height: H, viewBox: '0 0 ' + W + ' ' + H, 'class': 'live', role: 'img',
      'aria-label': 'Dose rate over time', 'data-a': a, 'data-b': b, 'data-x0': x0, 'data-w': w,
      'data-mode': st.mode, 'data-log': useLogOf() });
    var g = el('g', { transform: 'translate(' + x0 + ',0)' }), lo = Infinity, hi = 0, unit = '\u00b5Sv/h';
    var bars = null, curve = null;
    if (st.mode === 'rate') {
      rateColumns(X, w);
      cols.forEach(function (c) { if (c.lo > 0 && c.lo < lo) lo = c.lo; if (c.hi > hi) hi = c.hi; });
    } else if (st.mode === 'dose') {
      curve = []; var sum = 0;
      for (var i = 0; i < n; ++i) if (R[i] !== null) { sum += R[i] * I[i] / 3600; curve.push([T[i], sum, i]); }
      hi = sum; unit = sum >= 1e6 ? 'Sv' : sum >= 1e3 ? 'mSv' : '\u00b5Sv';
    } else {
      bars = aggregates(st.mode);
      bars.forEach(function (p) { if (p.mean > 0 && p.mean < lo) lo = p.mean; if (p.max > hi) hi = p.max; });
    }
    var useLog = st.log && st.mode !== 'dose', ys = yScale(lo, hi, useLog, y0, y1), Y = ys.f;
    var scaleOf = unit === 'Sv' ? 1e-6 : unit === 'mSv' ? 1e-3 : 1;
    ys.ticks.forEach(function (v) {
      var y = Y(v);
      svg.append(el('path', { 'class': 'grid', d: 'M' + x0 + ',' + y + 'H' + x1 }));
      svg.append(el('text', { x: x0 - 6, y: y + 4, 'class': 'yl' }, tick(v * scaleOf)));
    });
    svg.append(el('text', { x: 4, y: 14, 'class': 'unit' }, unit + (useLog ? ', log scale' : '')));
    var free = -Infinity;
    timeTicks(a, b, Math.max(2, Math.floor(w / 110))).forEach(function (tk) {
      var x = x0 + X(tk[0]), half = tk[1].length * 3.6;
      svg.append(el('path', { 'class': 'grid', d: 'M' + x + ',' + y0 + 'V' + y1 }));
      // A label at either end of the axis stays inside the picture, and none
      // is set over the one before it.
      var anchor = x + half > W ? 'end' : x - half < 0 ? 'start' : 'mid';
      var left = anchor === 'end' ? x - 2 * half : anchor === 'start' ? x : x - half;
      if (left < free + 6) return;
      free = left + 2 * half;
      svg.append(el('text', { x: x, y: y1 + 18, 'class': anchor === 'mid' ? 'xl' : 'xl ' + anchor }, tk[1]));
    });
    svg.append(el('text', { x: x1, y: H - 2, 'class': 'xl end' }, 'UTC'));
    // Long gaps: shaded, with their length where it fits.
    for (var j = 1; j < n; ++j) {
      var gap = S[j] - T[j - 1];
      if (gap <= Math.max(3 * I[j], 1800)) continue;
      var ga = X(T[j - 1]), gb = X(S[j]);
      if (gb < 0 || ga > w) continue;
      ga = Math.max(ga, 0); gb = Math.min(gb, w);
      var r = el('rect', { 'class': 'gap', x: ga, y: y0, width: Math.max(gb - ga, 1), height: y1 - y0 });
      r.append(el('title', {}, 'no rows for ' + span(gap)));
      g.append(r);
      if (gb - ga > 44) g.append(el('text', { x: (ga + gb) / 2, y: y0 + 14, 'class': 'gapl' }, span(gap) + ' gap'));
    }
    if (cols.length && st.mode === 'rate') {
      // The min/max envelope of each pixel column, the mean through it, and
      // the band of the mean's counting uncertainty.
      var env = '', mean = '', band = '', open = false, run = [];
      var flush = function () {
        if (run.length > 1) {
          band += 'M' + run.map(function (q) { return q[0] + ',' + q[1]; }).join('L') + 'L' +
            run.reverse().map(function (q) { return q[0] + ',' + q[2]; }).join('L') + 'Z';
        }
        run = [];
      };
      for (var c = 0; c <= w; ++c) {
        var col = cols[c];
        if (!col) { open = false; flush(); continue; }
        var m = col.rs / col.s, e = Math.sqrt(col.vs) / col.s;
        env += 'M' + c + ',' + Y(col.hi) + 'V' + Math.max(Y(col.lo), Y(col.hi) + 1);
        mean += (open ? 'L' : 'M') + (c + 0.5) + ',' + Y(m);
        run.push([c + 0.5, Y(m + e), Y(Math.max(m - e, 1e-9))]);
        open = true;
      }
      flush();
      g.append(el('path', { 'class': 'band', d: band }));
      g.append(el('path', { 'class': 'env', d: env }));
      g.append(el('path', { 'class': 'rate', d: mean }));
    }
    if (bars) {
      bars.forEach(function (p) {
        var xa = Math.max(X(p.p), 0), xb = Math.min(X(p.q), w), m = p.mean;
        if (xb <= 0 || xa >= w) return;
        g.append(el('rect', { 'class': 'bar', x: xa + 0.5, y: Y(m), width: Math.max(xb - xa - 1, 1), height: y1 - Y(m) }));
        g.append(el('path', { 'class': 'maxl', d: 'M' + xa + ',' + Y(p.max) + 'H' + xb }));
      });
    }
    if (curve) {
      var d = '';
      curve.forEach(function (q, m) { d += (m ? 'L' : 'M') + X(q[0]) + ',' + Y(q[1]); });
      g.append(el('path', { 'class': 'rate', d: d }));
    }
    markEvents(g, X, w, y0);
    svg.append(el('path', { 'class': 'axis', d: 'M' + x0 + ',' + y0 + 'V' + y1 + 'H' + x1 }));
    var clip = el('clipPath', { id: 'liveclip' });
    clip.append(el('rect', { x: 0, y: 0, width: w, height: H }));
    svg.append(clip);
    g.setAttribute('clip-path', 'url(#liveclip)');
    svg.append(g);
    var guide = el('path', { 'class': 'axis guide', visibility: 'hidden' }), sel = el('rect', { 'class': 'sel',
      visibility: 'hidden', y: y0, height: y1 - y0 });
    svg.append(guide, sel);
    live.replaceChildren(svg);
    geo = { svg: svg, x0: x0, x1: x1, y0: y0, y1: y1, w: w, X: X, Y: Y, bars: bars, curve: curve, guide: guide,
      sel: sel, unit: unit, scale: scaleOf };
    fig.classList.add('live');
    D.getElementById('zreset').disabled = st.a === t0 && st.b === t1;
    var scale = D.getElementById('zscale');
    scale.textContent = st.log ? 'Linear scale' : 'Log scale';
    scale.disabled = st.mode === 'dose';
    D.getElementById('zfrom').value = iso(st.a).slice(0, 10);
    D.getElementById('zto').value = iso(st.b - 1).slice(0, 10);
  }

  // The events of the table, a mark each at its time; those that share a few
  // pixels and a kind are one mark with their count.
  var events = [];
  D.querySelectorAll('#events tr[data-t]').forEach(function (tr) {
    var dot = tr.querySelector('.dot'), m = /\u00d7(\d+)/.exec(tr.cells[1].textContent);
    events.push({ t: +tr.dataset.t, kind: dot ? dot.className.replace('dot ', '') : '', n: m ? +m[1] : 1, tr: tr,
      what: tr.cells[1].textContent });
  });
  function markEvents(g, X, w, y0) {
    var marks = {}, lanes = { ra: 0, da: 1, ov: 2 }, byLane = [[], [], [], []];
    events.forEach(function (e) {
      var x = X(e.t);
      if (x < 0 || x > w) return;
      var key = e.kind + Math.round(x / 8), m = marks[key];
      if (m) { m.n += e.n; return; }
      m = marks[key] = { x: x, n: e.n, kind: e.kind, what: e.what.replace(/ \u00d7\d+$/, '') };
      byLane[lanes[m.kind] === undefined ? 3 : lanes[m.kind]].push(m);
    });
    // A lane is as tall as the line of its counts, so that the counts of
    // alarms at one time stack without touching.
    byLane.forEach(function (lane, k) {
      lane.sort(function (p, q) { return p.x - q.x; });
      lane.forEach(function (m, at) {
        var y = y0 + 7 + k * 13, mark = el('circle', { 'class': 'ev ' + m.kind, cx: m.x, cy: y, r: 3.5 });
        mark.append(el('title', {}, m.what + (m.n > 1 ? ' \u00d7' + m.n : '')));
        g.append(mark);
        // The count where the next mark of the lane leaves room for it.
        var next = lane[at + 1];
        if (m.n > 1 && (!next || next.x - m.x > 34) && m.x + 34 < w) {
          g.append(el('text', { x: m.x + 6, y: y + 4, 'class': 'evn' }, '\u00d7' + m.n));
        }
      });
    });
  }

  // ---- values under the pointer or the finger
  function tAt(clientX) {
    var r = geo.svg.getBoundingClientRect(), x = (clientX - r.left) * (geo.svg.viewBox.baseVal.width / r.width) - geo.x0;
    return x < 0 || x > geo.w ? null : { x: x, t: st.a + (x / geo.w) * (st.b - st.a) };
  }
  function nearestRow(t) {
    var best = -1, bd = Infinity;
    for (var i = 0; i < n; ++i) {
      var d = t < S[i] ? S[i] - t : t > T[i] ? t - T[i] : 0;
      if (d < bd) { bd = d; best = i; }
    }
    return best;
  }
  function describe(at) {
    if (geo.bars) {
      for (var k = 0; k < geo.bars.length; ++k) {
        var p = geo.bars[k];
        if (at.t >= p.p && at.t < p.q) {
          return [iso(p.p) + ' UTC \u00b7 mean ' + sig(p.mean, p.meanSigma) + ' \u00b5Sv/h', 'max ' + sig(p.max) +
            ' \u00b5Sv/h \u00b7 dose ' + dose(p.dose, p.doseSigma) + ' \u00b7 ' + p.rows + ' rows'];
        }
      }
      return [iso(at.t) + ' UTC \u00b7 no rows'];
    }
    var i = nearestRow(at.t);
    if (geo.curve) {
      var sum = 0;
      for (var j = 0; j < geo.curve.length && geo.curve[j][0] <= at.t; ++j) sum = geo.curve[j][1];
      return [iso(at.t) + ' UTC \u00b7 ' + dose(sum) + ' so far'];
    }
    var col = cols[Math.floor(at.x)];
    if (col && col.rows > 1) {
      return [iso(at.t) + ' UTC \u00b7 ' + (col.lo === col.hi ? sig(col.lo) : sig(col.lo) + ' \u2013 ' + sig(col.hi)) +
        ' \u00b5Sv/h', 'mean ' + sig(col.rs / col.s, Math.sqrt(col.vs) / col.s) + ' \u00b5Sv/h over ' + col.rows +
        ' rows'];
    }
    if (i < 0 || R[i] === null) return [iso(at.t) + ' UTC \u00b7 no rate'];
    return [iso(T[i]) + ' UTC \u00b7 ' + sig(R[i], E[i]) + ' \u00b5Sv/h', P[i] + ' pulses in ' + I[i] + ' s, until ' +
      iso(T[i]).slice(11) + (P[i] === 0 ? ': no pulse counted, a rate too low for this interval to measure' : '')];
  }
  function showTip(clientX, clientY) {
    var at = tAt(clientX);
    if (!at) return hideTip();
    var lines = describe(at);
    tip.innerHTML = esc(lines[0]) + (lines[1] ? '<br><span>' + esc(lines[1]) + '</span>' : '');
    var f = fig.getBoundingClientRect();
    tip.style.left = Math.min(Math.max(clientX - f.left, 90), f.width - 90) + 'px';
    tip.style.top = (clientY - f.top) + 'px';
    tip.hidden = false;
    var x = geo.x0 + at.x;
    geo.guide.setAttribute('d', 'M' + x + ',' + geo.y0 + 'V' + geo.y1);
    geo.guide.setAttribute('visibility', 'visible');
  }
  function hideTip() {
    tip.hidden = true;
    if (geo) geo.guide.setAttribute('visibility', 'hidden');
  }

  // ---- zoom, pan, jumps
  function view(a, b) {
    var s = Math.max(b - a, 60);
    if (s >= t1 - t0) { a = t0; b = t1; } else {
      if (a < t0) { a = t0; } if (a + s > t1) { a = t1 - s; }
      b = a + s;
    }
    st.a = a; st.b = b;
    hideTip();
    draw();
  }
  function reset() { view(t0, t1); }
  function pan(f) { var s = st.b - st.a; view(st.a + f * s, st.b + f * s); }
  function zoomBy(f) { var m = (st.a + st.b) / 2, s = (st.b - st.a) * f; view(m - s / 2, m + s / 2); }
  // Marks the row in the table, opening its day; `scroll` brings it into view.
  function showRow(i, scroll) {
    D.dispatchEvent(new Event('klreport:rows'));
    var rows = D.querySelectorAll('#data tr.r'), tr = rows[i + skip];
    if (!tr) return;
    var d = tr.closest('details');
    if (d) d.open = true;
    D.querySelectorAll('#data tr.picked').forEach(function (p) { p.classList.remove('picked'); });
    tr.classList.add('picked');
    if (scroll) tr.scrollIntoView({ block: 'nearest' });
  }
  function jump(t) {
    var s = Math.min(st.b - st.a, Math.max((t1 - t0) / 20, 3600));
    view(t - s / 2, t + s / 2);
    showRow(nearestRow(t), true);
    fig.scrollIntoView({ block: 'start' });
  }
  events.forEach(function (e) {
    e.tr.classList.add('jump');
    e.tr.title = 'Show on the plot';
    e.tr.addEventListener('click', function () { jump(e.t); });
  });

  live.addEventListener('pointerdown', function (e) {
    var at = tAt(e.clientX);
    if (!at || e.button !== 0) return;
    drag = { x: at.x, t: at.t, id: e.pointerId, moved: false, touch: e.pointerType !== 'mouse' };
  });
  live.addEventListener('pointermove', function (e) {
    if (drag && drag.id === e.pointerId && !drag.touch) {
      var at = tAt(e.clientX) || { x: e.clientX < geo.svg.getBoundingClientRect().left + geo.x0 ? 0 : geo.w };
      if (Math.abs(at.x - drag.x) > 4) drag.moved = true;
      if (drag.moved) {
        geo.sel.setAttribute('x', geo.x0 + Math.min(at.x, drag.x));
        geo.sel.setAttribute('width', Math.abs(at.x - drag.x));
        geo.sel.setAttribute('visibility', 'visible');
        hideTip();
        return;
      }
    }
    if (e.pointerType === 'mouse') showTip(e.clientX, e.clientY);
  });
  live.addEventListener('pointerup', function (e) {
    if (!drag || drag.id !== e.pointerId) return;
    var d = drag, at = tAt(e.clientX);
    drag = null;
    if (d.moved && at) {
      view(Math.min(d.t, at.t), Math.max(d.t, at.t));
    } else if (d.moved) {
      geo.sel.setAttribute('visibility', 'hidden');
    } else if (d.touch) {
      showTip(e.clientX, e.clientY);
    } else if (at && st.mode === 'rate') {
      showRow(nearestRow(at.t));
    }
  });
  live.addEventListener('pointerleave', function (e) { if (e.pointerType === 'mouse' && !drag) hideTip(); });
  // A tap the browser took for the start of a scroll still ends in a click.
  var touched = false;
  live.addEventListener('pointerdown', function (e) { touched = e.pointerType !== 'mouse'; }, true);
  live.addEventListener('pointercancel', function () { drag = null; });
  live.addEventListener('click', function (e) { if (touched) showTip(e.clientX, e.clientY); });
  live.addEventListener('dblclick', reset);
  live.addEventListener('wheel', function (e) {
    if (st.a === t0 && st.b === t1) return;
    e.preventDefault();
    pan((Math.abs(e.deltaX) > Math.abs(e.deltaY) ? e.deltaX : e.deltaY) > 0 ? 0.15 : -0.15);
  }, { passive: false });
  fig.addEventListener('keydown', function (e) {
    var keys = { ArrowLeft: function () { pan(-0.2); }, ArrowRight: function () { pan(0.2); },
      '+': function () { zoomBy(0.5); }, '=': function () { zoomBy(0.5); }, '-': function () { zoomBy(2); },
      Home: reset, Escape: hideTip };
    if (keys[e.key]) { e.preventDefault(); keys[e.key](); }
  });
  D.getElementById('zreset').addEventListener('click', reset);
  D.getElementById('zscale').addEventListener('click', function () { st.log = !st.log; draw(); });
  D.getElementById('zmode').addEventListener('change', function (e) { st.mode = e.target.value; hideTip(); draw(); });
  function range() {
    var a = Date.parse(D.getElementById('zfrom').value + 'T00:00:00Z') / 1000,
      b = Date.parse(D.getElementById('zto').value + 'T00:00:00Z') / 1000 + 86400;
    if (a < b) view(a, b); else draw();
  }
  D.getElementById('zfrom').addEventListener('change', range);
  D.getElementById('zto').addEventListener('change', range);
  // The first draw below is for this width: the observer's first call,
  // which every observed box gets, draws again only if it has changed.
  var width = Math.round(live.clientWidth);
  new ResizeObserver(function () {
    if (Math.round(live.clientWidth) !== width) { width = Math.round(live.clientWidth); draw(); }
  }).observe(live);
  draw();
})();
)js";

}  // namespace klreport
