(function () {
  var errors = [];
  function show() {
    var element = document.getElementById('script-errors');
    if (element) element.textContent = errors.join('\n');
  }
  function record(text) { errors.push(String(text)); show(); }
  window.addEventListener('error', function (e) {
    record('error: ' + e.message + ' (' + (e.filename || '') + ':' +
           (e.lineno || 0) + ')');
  });
  window.addEventListener('unhandledrejection', function (e) {
    record('unhandled rejection: ' + e.reason);
  });
  var original = console.error;
  console.error = function () {
    record('console.error: ' + Array.prototype.join.call(arguments, ' '));
    return original.apply(console, arguments);
  };
  window.recordReportError = record;
  document.addEventListener('DOMContentLoaded', show);
})();
