// Stands in for the SIP library's logger. Each of its modules makes one and writes through the `debug` package,
// which writes nothing unless a page sets localStorage.debug, which this program never does (see silent-debug.cjs):
// the same silence without building three loggers per module.
const silent = () => {};

class SilentSipLogger {
  debug = silent;
  warn = silent;
  error = silent;
}

module.exports = SilentSipLogger;
