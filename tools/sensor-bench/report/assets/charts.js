(function () {
  var COLORS = {
    temperature: '#1f5fa8', humidity: '#2a8a5a', limit: '#c62828',
    recovery: '#2e7d32', raised: '#c62828', cleared: '#2e7d32',
    timeout: '#ef6c00', refused: '#7b1fa2', spike: '#d81b60',
    change: '#00838f'
  };
  // Alarm levels 1, 2, 3 and above, as shaded spans; time without readings.
  var LEVELS = ['rgba(251,192,45,0.22)', 'rgba(239,108,0,0.2)',
                'rgba(198,40,40,0.2)'];
  var UNAVAILABLE = 'rgba(120,120,120,0.28)';
  var CAUSES = ['no answer', 'garbled answer', 'exception response',
                'port down'];
  var REFUSED = ['', 'bad frame dropped', 'late frame dropped',
                 'exception response'];
  var drawn = 0, total = 0;
  function status() {
    document.getElementById('report-status').textContent =
        'charts drawn: ' + drawn + ' of ' + total;
  }
  function pad2(n) { return (n < 10 ? '0' : '') + n; }
  // The page's times are the run's local clock, carried as UTC.
  function time(ms) {
    var d = new Date(ms), text = d.toISOString();
    return text.slice(0, 10) + ' ' + text.slice(11, 19) +
           (d.getUTCMilliseconds() ? text.slice(19, 23) : '');
  }
  function duration(ms) {
    var s = Math.floor(Math.round(ms) / 1000), days = Math.floor(s / 86400);
    var text = pad2(Math.floor(s / 3600) % 24) + ':' +
               pad2(Math.floor(s / 60) % 60) + ':' + pad2(s % 60);
    if (ms < 60000 && ms % 1000) text += '.' + String(Math.round(ms) % 1000 + 1000).slice(1);
    return (days ? days + ' d ' : '') + text;
  }
  function fixed(v) { return v === null ? '?' : v.toFixed(2); }
  // A cell of the row the page lists an alarm or change report in (text
  // from the input stays in the page's HTML; only its text is copied).
  function cell(table, row, index) {
    if (row < 0) return null;
    var tr = document.querySelector('#' + table + ' tr[data-row="' + row + '"]');
    return tr && tr.cells[index] ? tr.cells[index].textContent : null;
  }
  function roundsText(first, last) {
    if (!first) return '';
    return first === last ? ', round ' + first
                          : ', rounds ' + first + '\u2013' + last;
  }
  function hline(ctx, area, g, y, color, dash, label, range) {
    if (y === null || !isFinite(y)) return;
    ctx.fillStyle = color;
    ctx.font = '11px sans-serif'; ctx.textAlign = 'right';
    if (y > range[1] || y < range[0]) {
      // Beyond the axis: said at its edge.
      var up = y > range[1];
      ctx.fillText(label + (up ? ' \u2191' : ' \u2193'), area.x + area.w - 4,
                   up ? area.y + 11 : area.y + area.h - 4);
      return;
    }
    var yy = g.toDomYCoord(y);
    ctx.strokeStyle = color;
    ctx.setLineDash(dash); ctx.lineWidth = 1.2;
    ctx.beginPath(); ctx.moveTo(area.x, yy); ctx.lineTo(area.x + area.w, yy);
    ctx.stroke(); ctx.setLineDash([]);
    ctx.fillText(label, area.x + area.w - 4, yy - 3);
  }
  // The x span of [from, to] on the chart, at least `least` pixels wide;
  // null when it is outside.
  function xspan(g, area, from, to, least) {
    var x0 = g.toDomXCoord(from), x1 = g.toDomXCoord(to);
    if (x1 < area.x || x0 > area.x + area.w) return null;
    x0 = Math.max(x0, area.x); x1 = Math.min(x1, area.x + area.w);
    if (x1 - x0 < least) { var mid = (x0 + x1) / 2; x0 = mid - least / 2; x1 = mid + least / 2; }
    return [x0, x1];
  }
  function spanText(device, chart, s) {
    var id = cell('alarms-' + device.dev, s[4], 1);
    var signal = cell('alarms-' + device.dev, s[4], 2);
    var text = 'alarm' + (id ? ' ' + id : '') + (signal ? ' ' + signal : '') +
               ', level ' + s[2] + ': raised ' + time(s[0]) +
               (s[3] ? ', still active' : ', cleared ' + time(s[1])) +
               ' (' + duration(s[1] - s[0]) + ')';
    if (s[5] !== null) text += '; value ' + s[5];
    if (s[6] !== null) text += ', limit ' + s[6];
    return text;
  }
  function outageText(o) {
    if (o[8] > 1) {
      return 'unavailable: ' + o[8] + ' spans without readings, ' +
             duration(o[9]) + ' in all, ' + time(o[0]) + ' to ' + time(o[1]);
    }
    var cause = CAUSES[o[2]] + (o[2] === 2 ? ' ' + pad2(o[3]) : '');
    return 'unavailable: ' + cause + roundsText(o[5], o[6]) + ', ' +
           duration(o[9]) + ' from ' + time(o[0]) +
           (o[7] ? ' to the end of the run' : ' to ' + time(o[1]));
  }
  function refusedText(m) {
    if (m[1] > 1) return m[1] + ' refused frames from ' + time(m[0]);
    var text = REFUSED[m[3]] || 'refused frame';
    if (m[3] === 3) text += ' ' + pad2(m[4]);
    return text + (m[2] ? ' (round ' + m[2] + ')' : '') + ' at ' + time(m[0]);
  }
  function spikeText(s) {
    if (s[2] > 1) {
      return s[2] + ' held spikes from ' + time(s[0]) + ', the sensor up to ' +
             fixed(s[1]) + ' \u00b0C';
    }
    return 'held spike' + (s[3] ? ' (round ' + s[3] + ')' : '') +
           ': the sensor read ' + fixed(s[1]) + ' \u00b0C' +
           (s[6] !== null ? ', ' + fixed(s[6]) + ' \u00b0C published' : '') +
           ' at ' + time(s[0]);
  }
  function changeText(device, c) {
    if (c[2] > 1) return c[2] + ' change reports from ' + time(c[0]);
    var id = cell('changes-' + device.dev, c[7], 1);
    return 'change report' + (id ? ' ' + id : '') + ' = ' + fixed(c[1]) +
           ' at ' + time(c[0]);
  }
  function underlay(device, chart, spikes) {
    return function (ctx, area, g) {
      var targets = [], range = g.yAxisRange();
      function target(kind, x0, x1, y0, y1, text) {
        targets.push({kind: kind, x0: x0, x1: x1, y0: y0, y1: y1, text: text});
      }
      ctx.save();
      chart.spans.forEach(function (s) {
        var x = xspan(g, area, s[0], s[1], 2);
        if (!x) return;
        ctx.fillStyle = LEVELS[Math.min(Math.max(s[2], 1), 3) - 1];
        ctx.fillRect(x[0], area.y, x[1] - x[0], area.h);
        target('alarm', x[0], x[1], area.y, area.y + area.h,
               function () { return spanText(device, chart, s); });
      });
      ctx.fillStyle = UNAVAILABLE;
      device.outages.forEach(function (o) {
        var x = xspan(g, area, o[0], o[1], 1);
        if (!x) return;
        // A reduced span is shaded as much as it was without readings.
        ctx.globalAlpha = o[8] > 1
            ? Math.max(0.04, Math.min(1, 3 * o[9] / Math.max(o[1] - o[0], 1)))
            : 1;
        ctx.fillRect(x[0], area.y, x[1] - x[0], area.h);
        ctx.globalAlpha = 1;
        target('outage', x[0] - 2, x[1] + 2, area.y, area.y + area.h,
               function () { return outageText(o); });
      });
      chart.limits.forEach(function (l) {
        var what = (l.upper ? 'upper' : 'lower') + ' limit ';
        hline(ctx, area, g, l.limit, COLORS.limit, [6, 4],
              what + l.limit + ' (level ' + l.level + ')', range);
        hline(ctx, area, g, l.recovery, COLORS.recovery, [2, 3],
              'recovery ' + l.recovery, range);
      });
      chart.alarms.forEach(function (a) {
        var x = g.toDomXCoord(a[0]);
        if (x < area.x || x > area.x + area.w) return;
        var color = a[1] ? COLORS.raised : COLORS.cleared;
        ctx.fillStyle = color;
        ctx.beginPath();
        if (a[1]) {
          ctx.moveTo(x - 5, area.y); ctx.lineTo(x + 5, area.y);
          ctx.lineTo(x, area.y + 8);
        } else {
          ctx.moveTo(x - 5, area.y + 8); ctx.lineTo(x + 5, area.y + 8);
          ctx.lineTo(x, area.y);
        }
        ctx.fill();
      });
      ctx.fillStyle = COLORS.refused;
      device.refused.forEach(function (m) {
        var x = g.toDomXCoord(m[0]);
        if (x < area.x || x > area.x + area.w) return;
        var h = 10 + Math.min(6, Math.log(m[1]) * 1.5);
        ctx.fillRect(x - 1.5, area.y + area.h - h, 3, h);
        target('refused', x - 4, x + 4, area.y + area.h - h - 4,
               area.y + area.h, function () { return refusedText(m); });
      });
      var labelled = -Infinity;  // the last edge label's x: none overlap
      function dot(kind, v, t, color, draw, text) {
        var x = g.toDomXCoord(t);
        if (v === null || x < area.x || x > area.x + area.w) return;
        ctx.fillStyle = color;
        var beyond = v > range[1] ? 1 : v < range[0] ? -1 : 0;
        var y = beyond > 0 ? area.y + 6 : beyond < 0 ? area.y + area.h - 6
                                                     : g.toDomYCoord(v);
        if (beyond) {
          // Beyond the axis: a triangle at its edge with the value.
          ctx.beginPath();
          ctx.moveTo(x - 5, y + 4 * beyond); ctx.lineTo(x + 5, y + 4 * beyond);
          ctx.lineTo(x, y - 5 * beyond); ctx.fill();
          if (x - labelled > 40) {
            ctx.font = '10px sans-serif'; ctx.textAlign = 'left';
            ctx.fillText(fixed(v), x + 6, y + 4);
            labelled = x;
          }
        } else {
          draw(x, y);
        }
        target(kind, x - 6, x + 6, y - 7, y + 7, text);
      }
      spikes.forEach(function (s) {
        dot('spike', s[1], s[0], COLORS.spike, function (x, y) {
          ctx.beginPath(); ctx.arc(x, y, 3.5, 0, 2 * Math.PI); ctx.fill();
        }, function () { return spikeText(s); });
      });
      chart.changes.forEach(function (c) {
        dot('change', c[1], c[0], COLORS.change, function (x, y) {
          ctx.beginPath(); ctx.moveTo(x, y - 4.5); ctx.lineTo(x + 4.5, y);
          ctx.lineTo(x, y + 4.5); ctx.lineTo(x - 4.5, y); ctx.fill();
        }, function () { return changeText(device, c); });
      });
      ctx.restore();
      g.reportTargets = targets;
    };
  }
  // Hover: the smallest mark under the pointer says what it is.
  var hover = document.getElementById('report-hover');
  function onMove(element, g) {
    return function (e) {
      var box = element.getBoundingClientRect();
      var x = e.clientX - box.left, y = e.clientY - box.top, best = null;
      (g.reportTargets || []).forEach(function (t) {
        if (x < t.x0 || x > t.x1 || y < t.y0 || y > t.y1) return;
        var size = (t.x1 - t.x0) * (t.y1 - t.y0);
        if (!best || size < best.size) best = {size: size, target: t};
      });
      if (!best) { hover.style.display = 'none'; return; }
      hover.textContent = best.target.text();
      hover.style.display = 'block';
      hover.style.left = Math.min(e.clientX + 12, window.innerWidth - 380) + 'px';
      hover.style.top = (e.clientY + 14) + 'px';
    };
  }
  var all = [];
  REPORT.devices.forEach(function (device) {
    var graphs = [];
    device.charts.forEach(function (chart) {
      var element = document.getElementById(chart.element);
      if (!element || chart.points.length === 0) return;
      total += 1;
      var spikes = chart.key === 'temperature' ? device.spikes : [];
      var rows = chart.points.map(function (p) {
        return [new Date(p[0]), p[1]];
      });
      var syncing = false;
      var g = new Dygraph(element, rows, {
        labels: ['time', chart.label],
        labelsUTC: true,
        colors: [COLORS[chart.key]],
        strokeWidth: 1.3,
        // Scaled to the readings: held spikes and limits beyond them are
        // drawn at the edge with their value.
        valueRange: chart.range,
        ylabel: chart.label,
        legend: 'always',
        labelsSeparateLines: false,
        connectSeparatedPoints: false,
        drawGapEdgePoints: true,
        animatedZooms: false,
        xRangePad: 10,
        axes: {x: {axisLabelWidth: 80}},
        underlayCallback: underlay(device, chart, spikes),
        drawCallback: function (graph, initial) {
          if (initial) {
            element.setAttribute('data-drawn', 'yes');
            drawn += 1;
            status();
            return;
          }
          if (syncing) return;
          syncing = true;
          graphs.forEach(function (other) {
            if (other !== graph) {
              other.updateOptions({dateWindow: graph.xAxisRange()});
            }
          });
          syncing = false;
        }
      });
      element.addEventListener('mousemove', onMove(element, g));
      element.addEventListener('mouseleave', function () {
        hover.style.display = 'none';
      });
      graphs.push(g);
      all.push(g);
    });
  });
  status();
  window.reportCharts = all;
})();
