(function () {
  var COLORS = {
    temperature: '#1f5fa8', humidity: '#2a8a5a', limit: '#c62828',
    recovery: '#2e7d32', raised: '#c62828', cleared: '#2e7d32',
    timeout: '#ef6c00', refused: '#7b1fa2', spike: '#d81b60'
  };
  var drawn = 0, total = 0;
  function status() {
    document.getElementById('report-status').textContent =
        'charts drawn: ' + drawn + ' of ' + total;
  }
  function range(chart, extra) {
    var lo = Infinity, hi = -Infinity;
    function take(v) {
      if (v === null || !isFinite(v)) return;
      if (v < lo) lo = v;
      if (v > hi) hi = v;
    }
    chart.points.forEach(function (p) { take(p[1]); });
    chart.limits.forEach(function (l) { take(l.limit); take(l.recovery); });
    extra.forEach(function (s) { take(s[1]); });
    if (lo === Infinity) { lo = 0; hi = 1; }
    var pad = Math.max((hi - lo) * 0.08, 0.5);
    return [lo - pad, hi + pad];
  }
  function hline(ctx, area, g, y, color, dash, label) {
    if (y === null || !isFinite(y)) return;
    var yy = g.toDomYCoord(y);
    if (yy < area.y || yy > area.y + area.h) return;
    ctx.strokeStyle = color; ctx.fillStyle = color;
    ctx.setLineDash(dash); ctx.lineWidth = 1.2;
    ctx.beginPath(); ctx.moveTo(area.x, yy); ctx.lineTo(area.x + area.w, yy);
    ctx.stroke(); ctx.setLineDash([]);
    ctx.font = '11px sans-serif'; ctx.textAlign = 'right';
    ctx.fillText(label, area.x + area.w - 4, yy - 3);
  }
  function ticks(ctx, area, g, marks, color, row) {
    ctx.fillStyle = color;
    marks.forEach(function (m) {
      var x = g.toDomXCoord(m[0]);
      if (x < area.x || x > area.x + area.w) return;
      var h = 10 + Math.min(6, Math.log(m[1]) * 1.5);
      ctx.fillRect(x - 1.5, area.y + area.h - row * 18 - h, 3, h);
    });
  }
  function underlay(device, chart, spikes) {
    return function (ctx, area, g) {
      ctx.save();
      chart.limits.forEach(function (l) {
        var what = (l.upper ? 'upper' : 'lower') + ' limit ';
        hline(ctx, area, g, l.limit, COLORS.limit, [6, 4],
              what + l.limit + ' (level ' + l.level + ')');
        hline(ctx, area, g, l.recovery, COLORS.recovery, [2, 3],
              'recovery ' + l.recovery);
      });
      chart.alarms.forEach(function (a) {
        var x = g.toDomXCoord(a[0]);
        if (x < area.x || x > area.x + area.w) return;
        var color = a[1] ? COLORS.raised : COLORS.cleared;
        ctx.strokeStyle = color; ctx.fillStyle = color; ctx.lineWidth = 1.5;
        ctx.beginPath(); ctx.moveTo(x, area.y); ctx.lineTo(x, area.y + area.h);
        ctx.stroke();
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
      ticks(ctx, area, g, device.timeouts, COLORS.timeout, 0);
      ticks(ctx, area, g, device.refused, COLORS.refused, 1);
      ctx.fillStyle = COLORS.spike; ctx.strokeStyle = COLORS.spike;
      spikes.forEach(function (s) {
        if (s[1] === null) return;
        var x = g.toDomXCoord(s[0]), y = g.toDomYCoord(s[1]);
        if (x < area.x || x > area.x + area.w) return;
        ctx.beginPath(); ctx.arc(x, y, 3.5, 0, 2 * Math.PI); ctx.fill();
      });
      ctx.restore();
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
        valueRange: range(chart, spikes),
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
      graphs.push(g);
      all.push(g);
    });
  });
  status();
  window.reportCharts = all;
})();
