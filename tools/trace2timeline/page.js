// Draws the timeline page's lanes (the JSON in #timeline-data) as SVG for the time in view, and
// lets one zoom, pan and search. Times are microseconds from the trace's first event.
(function () {
  'use strict';
  const data = JSON.parse(document.getElementById('timeline-data').textContent);
  const svg = document.getElementById('timeline');
  const LABEL = 230, RIGHT = 24, AXIS = 34, GAP = 5, ROW = 15, LOG_ROW = 9;
  const HEIGHTS = {g: 19, c: 22, m: 24};
  const FLOW = '#7048e8', MATCH = '#e8590c';
  const W = data.width, SPAN = data.span, MIN_VIEW = Math.min(20, SPAN);
  let v0 = 0, v1 = SPAN;
  let query = '', matches = [], matchAt = -1, pending = false;

  // Items arrive as arrays: [t0, t1, row (slices only), label, head, more, color, flags].
  function unpack(list, withRow) {
    return (list || []).map(function (a) {
      const o = withRow ? 3 : 2;
      return {t0: a[0], t1: a[1], row: withRow ? a[2] : 0, label: a[o], head: a[o + 1],
              more: a[o + 2], color: a[o + 3], flags: a[o + 4]};
    });
  }
  let y = AXIS;
  const lanes = data.lanes.map(function (lane) {
    lane.items = unpack(lane.items, lane.k === 's');
    lane.logs = unpack(lane.logs, false);
    const h = lane.k === 's' ? lane.rows * ROW + 2 + (lane.logs.length ? LOG_ROW : 0)
            : lane.k === 'l' ? lane.height : HEIGHTS[lane.k];
    const placed = {lane: lane, y: y, h: h};
    y += h + GAP;
    return placed;
  });
  const HEIGHT = y + 10, WIDTH = LABEL + W + RIGHT;
  svg.setAttribute('width', WIDTH);
  svg.setAttribute('height', HEIGHT);
  svg.setAttribute('viewBox', '0 0 ' + WIDTH + ' ' + HEIGHT);

  const ESCAPES = {'&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;'};
  function esc(s) { return String(s).replace(/[&<>"']/g, function (c) { return ESCAPES[c]; }); }
  function px(v) { return v.toFixed(1); }
  function seconds(us, decimals) { return (us / 1e6).toFixed(decimals) + ' s'; }
  function duration(us) {
    return us < 1000 ? us + ' µs' : us < 1e6 ? (us / 1e3).toFixed(3) + ' ms' : seconds(us, 3);
  }
  function hoverText(it) {
    const when = it.t1 > it.t0
        ? seconds(it.t0, 6) + ' – ' + seconds(it.t1, 6) + ' (' + duration(it.t1 - it.t0) + ')'
        : seconds(it.t0, 6);
    return (it.head || it.label) + '\n' + when + (it.more ? '\n' + it.more : '');
  }
  function hue(name) {
    let h = 2166136261;
    for (let i = 0; i < name.length; i++) h = Math.imul(h ^ name.charCodeAt(i), 16777619) >>> 0;
    return 'hsl(' + (h % 360) + ',60%,78%)';
  }
  function fit(text, width) {
    const room = Math.floor((width - 6) / 6.2);
    if (room < 3) return '';
    return text.length <= room ? text : text.slice(0, room - 1) + '…';
  }
  function x(t) { return LABEL + (t - v0) * W / (v1 - v0); }
  function clampX(v) { return Math.max(LABEL - 20, Math.min(LABEL + W + 20, v)); }
  function visible(t0, t1) { return t1 >= v0 && t0 <= v1; }
  function rowY(placed, row) { return placed.y + 1 + row * ROW; }
  function isMatch(it) { return query !== '' && it.label.toLowerCase().indexOf(query) >= 0; }

  function laneLabel(out, p) {
    out.push('<text x="12" y="' + (p.y + Math.min(p.h, 22) / 2 + 4) + '">' +
             (p.lane.note ? '<title>' + esc(p.lane.note) + '</title>' : '') +
             esc(fit(p.lane.label, LABEL - 14)) + '</text>');
    out.push('<line x1="' + LABEL + '" x2="' + (LABEL + W) + '" y1="' + (p.y + p.h) + '" y2="' +
             (p.y + p.h) + '" stroke="#e9ecef"/>');
  }

  function box(out, it, top, height, fill) {
    const a = clampX(x(it.t0));
    const b = Math.max(clampX(x(it.t1)), a + 1);
    const match = isMatch(it);
    const current = match && matches[matchAt] && matches[matchAt].item === it;
    out.push('<g' + (query !== '' && !match ? ' opacity="0.25"' : '') + '><title>' +
             esc(hoverText(it)) + '</title><rect x="' + px(a) + '" y="' + px(top) + '" width="' +
             px(b - a) + '" height="' + height + '" fill="' + fill + '" stroke="' +
             (match ? MATCH : '#495057') + '" stroke-width="' + (current ? 3 : match ? 1.5 : 0.4) +
             '"' + (it.flags & 1 ? ' stroke-dasharray="3,2"' : '') + '/>');
    const shown = fit(it.label, b - Math.max(a, LABEL));
    if (shown) {
      out.push('<text x="' + px(Math.max(a, LABEL) + 3) + '" y="' + px(top + height / 2 + 4) +
               '">' + esc(shown) + '</text>');
    }
    out.push('</g>');
    return b;
  }

  function drawSlices(out, p) {
    const ends = [];
    for (const it of p.lane.items) {
      if (!visible(it.t0, it.t1)) continue;
      // One hidden under the slice before it in its row is left out.
      if (ends[it.row] !== undefined && clampX(x(it.t1)) <= ends[it.row] + 0.5 && !isMatch(it)) {
        continue;
      }
      ends[it.row] = box(out, it, rowY(p, it.row), ROW - 1, it.color || hue(it.label));
    }
    const top = p.y + p.lane.rows * ROW + 2;
    for (const it of p.lane.logs) {
      if (!visible(it.t0, it.t0)) continue;
      out.push('<rect x="' + px(x(it.t0) - 1) + '" y="' + top + '" width="2.5" height="7" fill="' +
               it.color + '"><title>' + esc(hoverText(it)) + '</title></rect>');
    }
  }

  function drawStates(out, p) {
    for (const it of p.lane.items) {
      if (visible(it.t0, it.t1)) box(out, it, p.y + 2, HEIGHTS.c - 4, it.color || hue(it.label));
    }
  }

  function drawMarks(out, p) {
    for (const it of p.lane.items) {
      if (!visible(it.t0, it.t0)) continue;
      const m = x(it.t0);
      out.push('<path d="M' + px(m - 5) + ',' + (p.y + 4) + ' L' + px(m + 5) + ',' + (p.y + 4) +
               ' L' + px(m) + ',' + (p.y + HEIGHTS.m - 4) + ' Z" fill="' + it.color +
               '" fill-opacity="0.85"><title>' + esc(hoverText(it)) + '</title></path>');
    }
  }

  // Readings as steps: each value holds until the next reading.
  function drawLines(out, p) {
    const lane = p.lane;
    let low = Infinity, high = -Infinity;
    for (const s of lane.series) {
      for (let i = 1; i < s.points.length; i += 2) {
        low = Math.min(low, s.points[i] / lane.scale);
        high = Math.max(high, s.points[i] / lane.scale);
      }
    }
    if (high - low < 1e-9) { low -= 1; high += 1; }
    const top = p.y + 6, bottom = p.y + p.h - 6;
    function vy(v) { return bottom - (v / lane.scale - low) / (high - low) * (bottom - top); }
    out.push('<text x="' + (LABEL - 4) + '" y="' + (top + 4) + '" text-anchor="end" fill="#868e96">' +
             +high.toPrecision(4) + '</text><text x="' + (LABEL - 4) + '" y="' + bottom +
             '" text-anchor="end" fill="#868e96">' + +low.toPrecision(4) + '</text>');
    lane.series.forEach(function (s, index) {
      if (lane.series.length > 1 || lane.unit) {
        const ly = p.y + 30 + 12 * index;
        if (ly < p.y + p.h) {
          out.push('<rect x="14" y="' + (ly - 8) + '" width="10" height="3" fill="' + s.color +
                   '"/><text x="28" y="' + ly + '">' + esc(s.name) + '</text>');
        }
      }
      const pts = s.points;
      let d = '', dots = [];
      for (let i = 0; i < pts.length; i += 2) {
        const next = i + 2 < pts.length ? pts[i + 2] : SPAN;
        if (next < v0 || pts[i] > v1) continue;
        const a = clampX(x(pts[i])), b = clampX(x(next)), h = px(vy(pts[i + 1]));
        d += (d ? ' V' + h : 'M' + px(a) + ',' + h) + ' H' + px(b);
        if (pts[i] >= v0) dots.push([x(pts[i]), h, pts[i], pts[i + 1]]);
      }
      out.push('<path d="' + d + '" fill="none" stroke="' + s.color + '" stroke-width="1.5"/>');
      if (dots.length <= 400) {
        for (const dot of dots) {
          out.push('<circle cx="' + px(dot[0]) + '" cy="' + dot[1] + '" r="2.2" fill="' + s.color +
                   '"><title>' + esc(s.name) + ': ' + +(dot[3] / lane.scale).toFixed(3) +
                   lane.unit + '\n' + seconds(dot[2], 6) + '</title></circle>');
        }
      }
    });
  }

  function drawFlows(out) {
    for (const f of data.flows) {
      const pa = lanes[f[0]], pb = lanes[f[2]];
      const a = pa.lane.items[f[1]], b = pb.lane.items[f[3]];
      const xa = x(a.t0), xb = x(b.t0);
      if ((xa < LABEL && xb < LABEL) || (xa > LABEL + W && xb > LABEL + W)) continue;
      const ya = rowY(pa, a.row) + ROW / 2, yb = rowY(pb, b.row) + ROW / 2;
      const dx = Math.max(24, Math.abs(xb - xa) / 2);
      out.push('<path d="M' + px(xa) + ',' + px(ya) + ' C' + px(xa + dx) + ',' + px(ya) + ' ' +
               px(xb - dx) + ',' + px(yb) + ' ' + px(xb) + ',' + px(yb) + '" fill="none" stroke="' +
               FLOW + '" stroke-width="1.6" marker-end="url(#arrow)"><title>' +
               esc(a.label + ' → ' + b.label + '\n' + seconds(a.t0, 6) + ' → ' + seconds(b.t0, 6)) +
               '</title></path>');
    }
  }

  function drawAxis(out, labels) {
    const range = v1 - v0;
    const raw = range / 10, magnitude = Math.pow(10, Math.floor(Math.log10(raw)));
    let step = magnitude * 10;
    for (const factor of [1, 2, 5, 10]) {
      if (factor * magnitude >= raw) { step = factor * magnitude; break; }
    }
    const decimals = Math.max(0, Math.min(6, Math.ceil(-Math.log10(step / 1e6))));
    for (let t = Math.ceil(v0 / step) * step; t <= v1; t += step) {
      const m = x(t);
      out.push('<line x1="' + px(m) + '" x2="' + px(m) + '" y1="' + (AXIS - 8) + '" y2="' + y +
               '" stroke="#f1f3f5"/>');
      labels.push('<text x="' + px(m) + '" y="' + (AXIS - 12) +
                  '" text-anchor="middle" fill="#495057">' + seconds(t, decimals) + '</text>');
    }
    out.push('<line x1="' + LABEL + '" x2="' + (LABEL + W) + '" y1="' + (AXIS - 8) + '" y2="' +
             (AXIS - 8) + '" stroke="#868e96"/>');
  }

  function draw() {
    pending = false;
    const back = [], front = [], labels = [];
    drawAxis(back, labels);
    for (const p of lanes) {
      const k = p.lane.k;
      if (k === 'g') {
        labels.push('<text x="4" y="' + (p.y + 14) + '" font-weight="bold">' +
                    (p.lane.note ? '<title>' + esc(p.lane.note) + '</title>' : '') +
                    esc(p.lane.label) + '</text>');
        continue;
      }
      if (k !== 'l') laneLabel(labels, p);
      if (k === 's') drawSlices(front, p);
      else if (k === 'c') drawStates(front, p);
      else if (k === 'm') {
        drawMarks(front, p);
        // A faint line through every lane at each instant, while there are few enough to tell.
        const shown = p.lane.items.filter(function (it) { return visible(it.t0, it.t0); });
        for (const it of shown.length <= 200 ? shown : []) {
          back.push('<line x1="' + px(x(it.t0)) + '" x2="' + px(x(it.t0)) + '" y1="' + (AXIS - 8) +
                    '" y2="' + y + '" stroke="' + it.color +
                    '" stroke-opacity="0.18" stroke-dasharray="2,3"/>');
        }
      } else {
        const lines = [];
        drawLines(lines, p);
        labels.push('<text x="12" y="' + (p.y + 14) + '">' + esc(p.lane.label) + '</text>');
        front.push(lines.join(''));
      }
    }
    drawFlows(front);
    svg.innerHTML = '<defs><clipPath id="area"><rect x="' + LABEL + '" y="0" width="' + W +
        '" height="' + HEIGHT + '"/></clipPath><marker id="arrow" viewBox="0 0 10 10" refX="9" ' +
        'refY="5" markerWidth="7" markerHeight="7" orient="auto-start-reverse"><path d="M0,0 L10,5 ' +
        'L0,10 z" fill="' + FLOW + '"/></marker></defs><g clip-path="url(#area)">' + back.join('') +
        front.join('') + '</g>' + labels.join('') +
        '<rect id="selection" y="' + (AXIS - 8) + '" height="' + (y - AXIS + 8) +
        '" fill="#4dabf7" fill-opacity="0.2" visibility="hidden"/>';
    document.getElementById('range').textContent =
        seconds(v0, 6) + ' – ' + seconds(v1, 6) + ' (' + duration(v1 - v0) + ' of ' +
        duration(SPAN) + ')';
    try {  // some browsers refuse it for a page opened from a file
      history.replaceState(null, '', '#t=' + (v0 / 1e6).toFixed(6) + ',' + (v1 / 1e6).toFixed(6));
    } catch (e) {}
  }
  function redraw() {
    if (!pending) { pending = true; requestAnimationFrame(draw); }
  }

  function setView(a, b) {
    let width = Math.max(MIN_VIEW, Math.min(SPAN, b - a));
    a = Math.max(0, Math.min(SPAN - width, a));
    v0 = a;
    v1 = a + width;
    redraw();
  }
  function zoom(factor, at) {
    const width = Math.max(MIN_VIEW, Math.min(SPAN, (v1 - v0) * factor));
    const a = at - (at - v0) * width / (v1 - v0);
    setView(a, a + width);
  }
  function pan(fraction) { setView(v0 + fraction * (v1 - v0), v1 + fraction * (v1 - v0)); }
  function timeAt(clientX) {
    return v0 + (clientX - svg.getBoundingClientRect().left - LABEL) / W * (v1 - v0);
  }

  svg.addEventListener('wheel', function (e) {
    e.preventDefault();
    if (e.shiftKey || Math.abs(e.deltaX) > Math.abs(e.deltaY)) {
      pan((e.deltaX || e.deltaY) / W);
    } else {
      zoom(Math.exp(e.deltaY * 0.002), Math.max(v0, Math.min(v1, timeAt(e.clientX))));
    }
  }, {passive: false});

  let drag = null;
  svg.addEventListener('mousedown', function (e) {
    drag = {x: e.clientX, v0: v0, v1: v1, select: e.shiftKey, t: timeAt(e.clientX)};
    e.preventDefault();
  });
  window.addEventListener('mousemove', function (e) {
    if (!drag) return;
    if (drag.select) {
      const s = document.getElementById('selection');
      const left = svg.getBoundingClientRect().left;
      s.setAttribute('x', Math.min(drag.x, e.clientX) - left);
      s.setAttribute('width', Math.abs(e.clientX - drag.x));
      s.setAttribute('visibility', 'visible');
    } else {
      const shift = (drag.x - e.clientX) / W * (drag.v1 - drag.v0);
      setView(drag.v0 + shift, drag.v1 + shift);
    }
  });
  window.addEventListener('mouseup', function (e) {
    if (drag && drag.select && Math.abs(e.clientX - drag.x) > 3) {
      const t = timeAt(e.clientX);
      setView(Math.min(drag.t, t), Math.max(drag.t, t));
    } else if (drag && drag.select) {
      redraw();
    }
    drag = null;
  });

  const search = document.getElementById('search');
  document.addEventListener('keydown', function (e) {
    if (e.target === search) return;
    const keys = {w: [0.7], '+': [0.7], '=': [0.7], s: [1 / 0.7], '-': [1 / 0.7]};
    if (keys[e.key]) zoom(keys[e.key][0], (v0 + v1) / 2);
    else if (e.key === 'a' || e.key === 'ArrowLeft') pan(-0.2);
    else if (e.key === 'd' || e.key === 'ArrowRight') pan(0.2);
    else if (e.key === '0') setView(0, SPAN);
  });
  document.getElementById('zoom-in').onclick = function () { zoom(0.5, (v0 + v1) / 2); };
  document.getElementById('zoom-out').onclick = function () { zoom(2, (v0 + v1) / 2); };
  document.getElementById('zoom-all').onclick = function () { setView(0, SPAN); };

  search.addEventListener('input', function () {
    query = search.value.trim().toLowerCase();
    matches = [];
    matchAt = -1;
    if (query !== '') {
      for (const p of lanes) {
        if (p.lane.k !== 's') continue;
        for (const it of p.lane.items) if (isMatch(it)) matches.push({item: it});
      }
      matches.sort(function (a, b) { return a.item.t0 - b.item.t0; });
    }
    document.getElementById('matches').textContent =
        query === '' ? '' : matches.length + (matches.length === 1 ? ' slice' : ' slices') +
        (matches.length ? ' (Enter: the next)' : '');
    redraw();
  });
  search.addEventListener('keydown', function (e) {
    if (e.key !== 'Enter' || matches.length === 0) return;
    matchAt = (matchAt + 1) % matches.length;
    const it = matches[matchAt].item;
    // Zoomed in on one too narrow to see, out from one that does not fit; centred.
    const length = Math.max(it.t1 - it.t0, 1), shownPx = length * W / (v1 - v0);
    const width = shownPx < 4 || shownPx > W ? Math.max(3 * length, MIN_VIEW) : v1 - v0;
    const middle = (it.t0 + it.t1) / 2;
    setView(middle - width / 2, middle + width / 2);
  });

  // A view in the address ("#t=1.5,2.25", seconds from the first event) is shown at first.
  const shown = /^#t=([0-9.]+),([0-9.]+)$/.exec(location.hash);
  if (shown) setView(parseFloat(shown[1]) * 1e6, parseFloat(shown[2]) * 1e6);
  draw();
})();
